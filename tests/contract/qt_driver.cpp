#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <thread>

#include "tests/contract/driver.h"
#include "ui/qt/gbk.h"
#include "ui/qt/qt_toolkit.h"

namespace contract {
namespace {

Qt::MouseButton QtButton(Button button) {
  switch (button) {
    case Button::kLeft:
      return Qt::LeftButton;
    case Button::kRight:
      return Qt::RightButton;
    case Button::kMiddle:
      return Qt::MiddleButton;
  }
  return Qt::NoButton;
}

Qt::Key QtKey(Key key) {
  switch (key) {
    case Key::kMenu:
      return Qt::Key_Menu;
    case Key::kShiftF10:
      return Qt::Key_F10;
    case Key::kUp:
      return Qt::Key_Up;
    case Key::kDown:
      return Qt::Key_Down;
    case Key::kEnter:
      return Qt::Key_Return;
    case Key::kEsc:
      return Qt::Key_Escape;
  }
  return Qt::Key_unknown;
}

// A UDP socket bound to address:port (0 picks a free port); -1 on failure.
int BoundSocket(in_addr_t address, int port) {
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  if (socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

int LocalPort(int socket) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

class QtDriver : public Driver {
 public:
  QtDriver() {
    toolkit_.Start();
    toolkit_.SetNameResolver([this](const std::string& name) {
      const auto found = hosts_.find(name);
      return found != hosts_.end() ? found->second : std::string();
    });
    // The user's answers to menus and message boxes, whichever loop runs them.
    QObject::connect(&answerer_, &QTimer::timeout, &context_, [this] { Answer(); });
    answerer_.start(10);
  }

  ~QtDriver() override {
    answerer_.stop();
    if (sender_ >= 0) ::close(sender_);
    for (const auto& [port, receiver] : receivers_) ::close(receiver.socket);
  }

  ui::Toolkit& Toolkit() override { return toolkit_; }

  bool RunUntil(const std::function<bool()>& done, int budgetMs) override {
    return QTest::qWaitFor(done, budgetMs);
  }

  void Settle(int ms) override { QTest::qWait(ms); }

  void After(int ms, std::function<void()> action) override {
    QTimer::singleShot(ms, &context_, std::move(action));
  }

  void PassTimeWithoutEvents(int ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  bool IsShown(const ui::WindowDef& window) override {
    const QWidget* widget = toolkit_.WindowWidget(window);
    return widget != nullptr && widget->isVisible();
  }

  void ClickList(const ui::ControlDef& list, int row, Button button) override {
    auto* table = qobject_cast<QTableWidget*>(toolkit_.ControlWidget(list));
    if (table == nullptr) return;
    QWidget* viewport = table->viewport();
    const QPoint at = row >= 0 ? table->visualRect(table->model()->index(row, 0)).center()
                               : QPoint(viewport->width() / 2, viewport->height() - 4);
    QWindow* window = table->window()->windowHandle();
    const QPointF local = viewport->mapTo(table->window(), at);
    const QPointF global = window->mapToGlobal(local.toPoint());
    // The pointer goes there first: a menu popped up from the click opens beside it.
    QCursor::setPos(global.toPoint());
    // Press and release as the window system delivers them, without dispatching what they posted
    // (QTest::mouseClick would): the toolkit's own events must wait for the event loop.
    const Qt::MouseButton pressed = QtButton(button);
    timestamp_ += 1000;  // never a double click
    qt_handleMouseEvent(window, local, global, pressed, pressed, QEvent::MouseButtonPress, {},
                        timestamp_);
    qt_handleMouseEvent(window, local, global, Qt::NoButton, pressed, QEvent::MouseButtonRelease,
                        {}, timestamp_ + 10);
  }

  void PressEsc(const ui::WindowDef& window) override {
    if (QWidget* widget = toolkit_.WindowWidget(window)) {
      QTest::keyClick(widget->windowHandle(), Qt::Key_Escape);
    }
  }

  void PressKey(const ui::WindowDef& window, Key key) override {
    QWidget* frame = toolkit_.WindowWidget(window);
    if (frame == nullptr) return;
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != frame) return;  // a blocked window takes no keys
    // The user brings the window to the front.
    QWindow* handle = frame->windowHandle();
    if (!frame->isActiveWindow()) {
      frame->activateWindow();
      if (!QTest::qWaitForWindowActive(handle, 1000)) return;
    }
    if (key == Key::kMenu) {
      // As the X11 platform has it: a context-menu request from the keyboard for the window, which
      // Qt hands to the focus widget, then the key itself.
      QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
      QCoreApplication::sendEvent(handle, &request);
    }
    QTest::keyClick(handle, QtKey(key), key == Key::kShiftF10 ? Qt::ShiftModifier : Qt::NoModifier);
  }

  void RequestClose(const ui::WindowDef& window) override {
    if (QWidget* widget = toolkit_.WindowWidget(window)) widget->windowHandle()->close();
  }

  void QueueMenuChoice(int index, Button button) override {
    menuChoices_.push_back({index, button, false, {}});
  }

  void QueueMenuKeys(std::vector<Key> keys) override {
    menuChoices_.push_back(
        {.index = -1, .button = Button::kLeft, .typed = true, .keys = std::move(keys)});
  }

  std::vector<std::vector<std::string>> Popups() override { return popups_; }

  std::vector<Point> PopupPlaces() override { return popupPlaces_; }

  Point Pointer() override { return {QCursor::pos().x(), QCursor::pos().y()}; }

  ui::Rect ScreenRect(const ui::ControlDef& list, int row) override {
    auto* table = qobject_cast<QTableWidget*>(toolkit_.ControlWidget(list));
    if (table == nullptr) return {};
    if (row < 0) {
      const QPoint corner = table->mapToGlobal(QPoint(0, 0));
      return {corner.x(), corner.y(), table->width(), table->height()};
    }
    const QPoint corner = table->viewport()->mapToGlobal(
        QPoint(table->columnViewportPosition(0), table->rowViewportPosition(row)));
    return {corner.x(), corner.y(), table->horizontalHeader()->length(), table->rowHeight(row)};
  }

  std::vector<ShownMessage> Messages() override { return messages_; }

  int BoundPort(const ui::ControlDef& control) override { return toolkit_.BoundPort(control); }

  int FreePort() override {
    const int socket = BoundSocket(INADDR_ANY, 0);
    const int port = LocalPort(socket);
    ::close(socket);
    return port;
  }

  void Deliver(int port, const std::vector<std::uint8_t>& payload) override {
    if (sender_ < 0) sender_ = BoundSocket(INADDR_LOOPBACK, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    ::sendto(sender_, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&remote),
             sizeof remote);
  }

  int OpenReceiver() override {
    const int socket = BoundSocket(INADDR_LOOPBACK, 0);
    const int port = LocalPort(socket);
    receivers_[port].socket = socket;
    return port;
  }

  std::vector<ReceivedDatagram> Received(int port) override {
    const auto found = receivers_.find(port);
    if (found == receivers_.end()) return {};
    Receiver& receiver = found->second;
    // Loopback delivers within sendto, so whatever was sent is already queued.
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t length = ::recvfrom(receiver.socket, buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&from), &size);
      if (length < 0) break;
      receiver.received.push_back(
          {ntohs(from.sin_port),
           std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length)});
    }
    return receiver.received;
  }

  void MapHost(const std::string& name, const std::string& address) override {
    hosts_[name] = address;
  }

 private:
  static constexpr const char* kAnswered = "quillmereAnswered";

  struct MenuChoice {
    int index = -1;
    Button button = Button::kLeft;
    bool typed = false;     // answered with the keys instead
    std::vector<Key> keys;  // typed
  };
  struct Receiver {
    int socket = -1;
    std::vector<ReceivedDatagram> received;
  };

  void Answer() {
    // Marked on the object: a later menu may well reuse an earlier one's address.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      if (!menu->property(kAnswered).toBool()) AnswerMenu(menu);
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (!box->property(kAnswered).toBool()) AnswerMessage(box);
    }
  }

  void AnswerMenu(QMenu* menu) {
    menu->setProperty(kAnswered, true);
    std::vector<std::string> captions;
    QList<QAction*> entries;
    for (QAction* action : menu->actions()) {
      if (action->isSeparator() || !action->isVisible()) continue;
      captions.push_back(
          ui::qt::ToGbk(action->text().replace(QLatin1String("&&"), QLatin1String("&"))));
      entries.append(action);
    }
    popups_.push_back(captions);
    popupPlaces_.push_back({menu->pos().x(), menu->pos().y()});
    MenuChoice choice;
    if (!menuChoices_.empty()) {
      choice = menuChoices_.front();
      menuChoices_.pop_front();
    }
    if (choice.typed) {
      for (const Key key : choice.keys) {
        QTest::keyClick(menu, QtKey(key));
        if (key == Key::kEnter || key == Key::kEsc) return;
      }
      QTest::keyClick(menu, Qt::Key_Escape);  // the keys ran out: the user dismisses the menu
      return;
    }
    if (choice.index < 0 || choice.index >= entries.size()) {
      QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
      return;
    }
    const QPoint at = menu->actionGeometry(entries[choice.index]).center();
    QTest::mouseClick(menu->windowHandle(), QtButton(choice.button), {}, at);
  }

  void AnswerMessage(QMessageBox* box) {
    box->setProperty(kAnswered, true);
    std::string text = ui::qt::ToGbk(box->text());
    messages_.push_back(
        {text, ui::qt::ToGbk(box->windowTitle()), box->icon() == QMessageBox::Critical});
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  }

  ui::qt::QtToolkit toolkit_;
  QObject context_;
  QTimer answerer_;
  std::deque<MenuChoice> menuChoices_;
  std::vector<std::vector<std::string>> popups_;
  std::vector<Point> popupPlaces_;
  std::vector<ShownMessage> messages_;
  std::map<std::string, std::string> hosts_;
  std::map<int, Receiver> receivers_;
  int sender_ = -1;
  int timestamp_ = 0;
};

}  // namespace

std::unique_ptr<Driver> MakeQtDriver() { return std::make_unique<QtDriver>(); }

}  // namespace contract
