#include <QAction>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "ui/qt/gbk.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/qt_widgets.h"

namespace ui::qt {
namespace {

// A menu caption shows "&" as itself, not as a mnemonic mark.
QString MenuText(std::string_view caption) {
  QString text = FromGbk(caption);
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  return text;
}

}  // namespace

bool QtToolkit::LoadWindow(const WindowDef& window, const WindowDef*, bool modal) {
  if (released_ || FindWindow(window) != nullptr) return false;
  auto owned = std::make_unique<Window>();
  Window& live = *owned;
  live.def = &window;
  live.serial = ++nextSerial_;
  live.closeControls = window.closeControls;
  live.escCloses = window.escCloses;
  live.frame = new WindowFrame(window);
  allFrames_.emplace_back(live.frame.data());
  windows_[&window] = std::move(owned);

  const WindowDef* def = &window;
  live.frame->mayClose = [this, def] {
    const Window* current = FindWindow(*def);
    return current != nullptr && current->closeControls && !released_;
  };
  live.frame->closed = [this, def] { EndWindow(*def); };
  live.frame->escCloses = [this, def] {
    const Window* current = FindWindow(*def);
    return current != nullptr && current->escCloses;
  };
  for (const ControlDef* control : window.controls) CreateControl(live, *control);

  Dispatch(window.onCreate);
  // The creation handler may have ended the program (a fatal error releases the toolkit).
  Window* shown = FindWindow(window);
  if (shown == nullptr || shown->serial != live.serial) return true;
  if (modal) shown->frame->setWindowModality(Qt::ApplicationModal);
  shown->frame->ShowCentred();
  if (!modal) return true;

  QEventLoop loop;
  shown->modalLoop = &loop;
  loop.exec();
  return true;
}

bool QtToolkit::WindowExists(const WindowDef& window) const {
  return FindWindow(window) != nullptr;
}

void QtToolkit::EndWindow(const WindowDef& window) {
  const auto found = windows_.find(&window);
  if (found == windows_.end()) return;
  const std::unique_ptr<Window> ended = std::move(found->second);
  windows_.erase(found);
  for (auto& [def, control] : ended->controls) CloseControl(control);
  if (ended->frame != nullptr) {
    ended->frame->mayClose = nullptr;
    ended->frame->closed = nullptr;
    ended->frame->escCloses = nullptr;
    Bury(ended->frame.data());
  }
  if (ended->modalLoop != nullptr) ended->modalLoop->exit(0);
  if (windows_.empty()) {
    // The quit request: ends RunEventLoop unless a window has opened again meanwhile.
    Post([this] {
      if (!windows_.empty()) return;
      for (QEventLoop* loop : mainLoops_) loop->exit(0);
    });
  }
}

void QtToolkit::SetCloseControls(const WindowDef& window, bool on) {
  Window* live = FindWindow(window);
  if (live == nullptr) return;
  live->closeControls = on;
  live->frame->SetCloseControls(on);
}

void QtToolkit::SetEscCloses(const WindowDef& window, bool on) {
  if (Window* live = FindWindow(window)) live->escCloses = on;
}

void QtToolkit::ShowMessage(std::string_view text, int flags, std::string_view title) {
  const QMessageBox::Icon icon =
      (flags & kMessageIconError) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon;
  QMessageBox box(icon, FromGbk(title), DisplayText(text), QMessageBox::Ok);
  // The program speaks Chinese whatever the desktop's language, as the Windows build does on a
  // Chinese Windows; set here, the button's text needs no translation file.
  box.button(QMessageBox::Ok)->setText(QStringLiteral(u"\u786E\u5B9A"));  // 确定
  box.setWindowModality(Qt::ApplicationModal);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void QtToolkit::PopupMenu(const WindowDef& window, const MenuEntryDef& entry) {
  const Window* live = FindWindow(window);
  if (live == nullptr || released_) return;
  // Without a parent: the window may close while the menu is open.
  QMenu menu;
  std::vector<const MenuEntryDef*> shown;
  for (const MenuEntryDef& sub : entry.entries) {
    if (!sub.visible) continue;
    const auto replaced = live->captions.find(&sub);
    const std::string_view caption =
        replaced != live->captions.end() ? std::string_view(replaced->second) : sub.caption;
    QAction* action = menu.addAction(MenuText(caption));
    action->setData(static_cast<int>(shown.size()));
    shown.push_back(&sub);
  }
  if (shown.empty()) return;
  const Control* list = keyboardList_ != nullptr ? FindControl(*keyboardList_) : nullptr;
  const QPoint at = list != nullptr && list->list != nullptr ? list->list->SelectionMenuPoint()
                                                             : QCursor::pos() + QPoint(3, 3);
  const QAction* chosen = menu.exec(at);
  if (chosen == nullptr || released_) return;
  PostAfterHandler(shown[static_cast<std::size_t>(chosen->data().toInt())]->handler);
}

void QtToolkit::SetMenuCaption(const WindowDef& window, const MenuEntryDef& entry,
                               std::string_view caption) {
  if (Window* live = FindWindow(window)) live->captions[&entry] = std::string(caption);
}

}  // namespace ui::qt
