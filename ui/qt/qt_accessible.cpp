#include "ui/qt/qt_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "ui/qt/qt_widgets.h"

namespace ui::qt {
namespace {

// Asks the widget for its modality on every read: the interface is made (and cached) while the
// frame is still being built, before LoadWindow has made it modal.
class WindowAccessible : public QAccessibleWidget {
 public:
  explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

  QAccessible::Role role() const override {
    return widget()->windowModality() != Qt::NonModal ? QAccessible::Dialog : QAccessible::Window;
  }
};

QAccessibleInterface* WindowRoles(const QString&, QObject* object) {
  // WindowFrame has no meta-object of its own, so its class name reads "QWidget": ask its type.
  auto* frame = dynamic_cast<WindowFrame*>(object);
  return frame != nullptr ? new WindowAccessible(frame) : nullptr;
}

}  // namespace

void InstallWindowRoles() {
  static const bool installed = [] {
    QAccessible::installFactory(WindowRoles);
    return true;
  }();
  (void)installed;
}

}  // namespace ui::qt
