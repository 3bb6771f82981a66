// The Win32 toolkit driven as the user and the network would: mouse and key messages on the real
// windows, the pop-up menu and the message box answered from a timer while their own loops run,
// UDP sockets on 127.0.0.1 and real time.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/contract/driver.h"
#include "ui/win32/gbk_text.h"
#include "ui/win32/win32_toolkit.h"

namespace contract {
namespace {

constexpr int kStepMs = 5;
constexpr int kAnswerPeriodMs = 10;

// Whether the user's input reaches the window: it and every window that holds it are enabled.
bool TakesInput(HWND hwnd) {
  for (HWND at = hwnd; at != nullptr; at = GetParent(at)) {
    if (!IsWindowEnabled(at) || !IsWindowVisible(at)) return false;
    if ((GetWindowLongPtrW(at, GWL_STYLE) & WS_CHILD) == 0) break;
  }
  return true;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

WORD VirtualKey(Key key) {
  switch (key) {
    case Key::kMenu:
      return VK_APPS;
    case Key::kShiftF10:
      return VK_F10;
    case Key::kUp:
      return VK_UP;
    case Key::kDown:
      return VK_DOWN;
    case Key::kEnter:
      return VK_RETURN;
    case Key::kEsc:
      return VK_ESCAPE;
  }
  return 0;
}

// A menu item's text as the menu shows it: "&&" is an ampersand, a single "&" marks a mnemonic.
std::wstring Displayed(const std::wstring& item) {
  std::wstring shown;
  for (std::size_t i = 0; i < item.size(); ++i) {
    if (item[i] == L'&' && ++i == item.size()) break;
    shown.push_back(item[i]);
  }
  return shown;
}

// A UDP socket bound to address:port (0 picks a free port); INVALID_SOCKET on failure.
SOCKET BoundSocket(u_long address, int port) {
  const SOCKET handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET) return handle;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(address);
  local.sin_port = htons(static_cast<u_short>(port));
  u_long nonBlocking = 1;
  if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
      ioctlsocket(handle, FIONBIO, &nonBlocking) != 0) {
    closesocket(handle);
    return INVALID_SOCKET;
  }
  return handle;
}

int LocalPort(SOCKET handle) {
  sockaddr_in local = {};
  int size = sizeof(local);
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

class Win32Driver;
Win32Driver* current = nullptr;  // the driver that the timer procedures report to

class Win32Driver : public Driver {
 public:
  Win32Driver() {
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    WSADATA data;
    winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    DropQuitRequest();  // one that an earlier test's last window left behind
    current = this;
    toolkit_.Start();
    toolkit_.SetNameResolver([this](const std::string& name) {
      const auto found = hosts_.find(name);
      return found != hosts_.end() ? found->second : std::string();
    });
    // The user's answers to menus and message boxes, whichever loop runs them.
    answerer_ = SetTimer(nullptr, 0, kAnswerPeriodMs, OnAnswerTimer);
  }

  ~Win32Driver() override {
    toolkit_.Release();
    KillTimer(nullptr, answerer_);
    for (const auto& [timer, action] : actions_) KillTimer(nullptr, timer);
    actions_.clear();
    if (sender_ != INVALID_SOCKET) closesocket(sender_);
    for (const auto& [port, receiver] : receivers_) closesocket(receiver.handle);
    if (winsock_) WSACleanup();
    DropQuitRequest();
    current = nullptr;
  }

  ui::Toolkit& Toolkit() override { return toolkit_; }

  // --- Time ---

  bool RunUntil(const std::function<bool()>& done, int budgetMs) override {
    const std::uint64_t start = toolkit_.UptimeMicros();
    while (!done()) {
      if (toolkit_.UptimeMicros() - start >= static_cast<std::uint64_t>(budgetMs) * 1000) {
        return done();
      }
      toolkit_.DelayWithEvents(kStepMs);
    }
    return true;
  }

  void Settle(int ms) override {
    const std::uint64_t until = toolkit_.UptimeMicros() + static_cast<std::uint64_t>(ms) * 1000;
    while (toolkit_.UptimeMicros() < until) toolkit_.DelayWithEvents(kStepMs);
  }

  void After(int ms, std::function<void()> action) override {
    const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(ms), OnActionTimer);
    if (timer != 0) actions_[timer] = std::move(action);
  }

  void PassTimeWithoutEvents(int ms) override {
    const std::uint64_t until = toolkit_.UptimeMicros() + static_cast<std::uint64_t>(ms) * 1000;
    for (std::uint64_t now = toolkit_.UptimeMicros(); now < until; now = toolkit_.UptimeMicros()) {
      Sleep(static_cast<DWORD>((until - now + 999) / 1000));
    }
  }

  // --- The user ---

  bool IsShown(const ui::WindowDef& window) override {
    const HWND hwnd = toolkit_.HwndOf(window);
    return hwnd != nullptr && IsWindowVisible(hwnd);
  }

  void ClickList(const ui::ControlDef& list, int row, Button button) override {
    const HWND hwnd = toolkit_.HwndOf(list);
    // A window that a modal one blocks takes no clicks: Windows routes them nowhere.
    if (hwnd == nullptr || !TakesInput(hwnd)) return;
    POINT at = {};
    RECT rect = {};
    if (row >= 0) {
      rect.left = LVIR_LABEL;
      if (!SendMessageW(hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(&rect))) {
        return;
      }
      at = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    } else {
      GetClientRect(hwnd, &rect);
      at = {rect.right / 2, rect.bottom - 4};  // below the last row
    }
    // The pointer goes there first: a menu popped up from the click opens beside it.
    POINT screen = at;
    ClientToScreen(hwnd, &screen);
    SetCursorPos(screen.x, screen.y);
    const LPARAM where = MAKELPARAM(at.x, at.y);
    if (button == Button::kRight) {
      // The list follows the pressed button until it comes up again: the release is queued by
      // then, as it is when a real click is handled.
      PostMessageW(hwnd, WM_RBUTTONUP, 0, where);
      SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, where);
    } else if (button == Button::kMiddle) {
      SendMessageW(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, where);
      SendMessageW(hwnd, WM_MBUTTONUP, 0, where);
    } else {
      SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, where);
      SendMessageW(hwnd, WM_LBUTTONUP, 0, where);
    }
  }

  void PressEsc(const ui::WindowDef& window) override {
    const HWND hwnd = toolkit_.HwndOf(window);
    if (hwnd == nullptr) return;
    HWND target = nullptr;
    if (TakesInput(hwnd)) {
      // The user brings the window to the front; the key goes to its control with the focus.
      if (!HoldsFocus(hwnd)) SetActiveWindow(hwnd);
      target = HoldsFocus(hwnd) ? GetFocus() : hwnd;
    } else {
      target = GetFocus();  // a blocked window cannot take the focus: the key goes where it is
    }
    if (target == nullptr) return;
    const auto code = static_cast<LPARAM>(MapVirtualKeyW(VK_ESCAPE, MAPVK_VK_TO_VSC));
    const LPARAM scan = LPARAM{1} | (code << 16);
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, scan);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, scan | (LPARAM{3} << 30));
    toolkit_.DispatchQueuedKeys();
  }

  void PressKey(const ui::WindowDef& window, Key key) override {
    const HWND hwnd = toolkit_.HwndOf(window);
    if (hwnd == nullptr || !TakesInput(hwnd)) return;
    // The user's own key presses, through the system's input queue: the system sees Shift held
    // and sends them to the focus of the window in front.
    if (GetForegroundWindow() != hwnd) SetForegroundWindow(hwnd);
    std::vector<INPUT> input;
    const auto press = [&input](WORD virtualKey, bool down) {
      INPUT event = {};
      event.type = INPUT_KEYBOARD;
      event.ki.wVk = virtualKey;
      event.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
      event.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
      input.push_back(event);
    };
    if (key == Key::kShiftF10) press(VK_SHIFT, true);
    press(VirtualKey(key), true);
    press(VirtualKey(key), false);
    if (key == Key::kShiftF10) press(VK_SHIFT, false);
    SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
  }

  void RequestClose(const ui::WindowDef& window) override {
    const HWND hwnd = toolkit_.HwndOf(window);
    if (hwnd != nullptr && TakesInput(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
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

  Point Pointer() override {
    POINT at = {};
    GetCursorPos(&at);
    return {at.x, at.y};
  }

  ui::Rect ScreenRect(const ui::ControlDef& list, int row) override {
    const HWND hwnd = toolkit_.HwndOf(list);
    RECT rect = {};
    if (hwnd == nullptr) return {};
    if (row < 0) {
      GetWindowRect(hwnd, &rect);
    } else {
      rect.left = LVIR_BOUNDS;
      if (!SendMessageW(hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(&rect))) {
        return {};
      }
      MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    }
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  }

  std::vector<ShownMessage> Messages() override { return messages_; }

  // --- The network ---

  int BoundPort(const ui::ControlDef& control) override { return toolkit_.BoundPort(control); }

  int FreePort() override {
    const SOCKET handle = BoundSocket(INADDR_ANY, 0);
    if (handle == INVALID_SOCKET) return 0;
    const int port = LocalPort(handle);
    closesocket(handle);
    return port;
  }

  void Deliver(int port, const std::vector<std::uint8_t>& payload) override {
    if (sender_ == INVALID_SOCKET) sender_ = BoundSocket(INADDR_LOOPBACK, 0);
    sockaddr_in remote = {};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    remote.sin_port = htons(static_cast<u_short>(port));
    sendto(sender_, reinterpret_cast<const char*>(payload.data()), static_cast<int>(payload.size()),
           0, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote));
  }

  int OpenReceiver() override {
    const SOCKET handle = BoundSocket(INADDR_LOOPBACK, 0);
    if (handle == INVALID_SOCKET) return 0;
    const int port = LocalPort(handle);
    receivers_[port].handle = handle;
    return port;
  }

  std::vector<ReceivedDatagram> Received(int port) override {
    const auto found = receivers_.find(port);
    if (found == receivers_.end()) return {};
    Receiver& receiver = found->second;
    // Loopback delivers within sendto, so whatever was sent is already queued.
    std::vector<char> buffer(65536);
    for (;;) {
      sockaddr_in from = {};
      int size = sizeof(from);
      const int length = recvfrom(receiver.handle, buffer.data(), static_cast<int>(buffer.size()),
                                  0, reinterpret_cast<sockaddr*>(&from), &size);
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
  struct MenuChoice {
    int index = -1;
    Button button = Button::kLeft;
    bool typed = false;     // answered with the keys instead
    std::vector<Key> keys;  // typed
  };
  struct Receiver {
    SOCKET handle = INVALID_SOCKET;
    std::vector<ReceivedDatagram> received;
  };

  static void DropQuitRequest() {
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }

  static BOOL CALLBACK CollectVisible(HWND hwnd, LPARAM list) {
    if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
  }

  static bool HoldsFocus(HWND window) {
    const HWND focus = GetFocus();
    return focus != nullptr && (focus == window || IsChild(window, focus));
  }

  static void CALLBACK OnActionTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (current == nullptr) return;
    const auto found = current->actions_.find(timer);
    if (found == current->actions_.end()) return;
    const std::function<void()> action = std::move(found->second);
    current->actions_.erase(found);
    action();
  }

  static void CALLBACK OnAnswerTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (current != nullptr) current->Answer();
  }

  // Menus and message boxes are windows of this thread while their loops run.
  void Answer() {
    std::vector<HWND> found;
    EnumThreadWindows(GetCurrentThreadId(), CollectVisible, reinterpret_cast<LPARAM>(&found));
    bool menuShown = false;
    for (const HWND hwnd : found) {
      const std::wstring name = ClassOf(hwnd);
      menuShown = menuShown || name == L"#32768";
      if (name == L"#32768" && hwnd != answeredMenu_) {
        answeredMenu_ = hwnd;
        AnswerMenu(hwnd);
        return;
      }
      if (name == L"#32770" && hwnd != answeredBox_) {
        answeredBox_ = hwnd;
        AnswerMessage(hwnd);
        return;
      }
    }
    // Menu mode without a menu on screen (F10 or Alt, for the system menu of a window without a
    // menu bar) takes every key until Esc. It counts as a menu without entries, which the user
    // leaves with Esc.
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof(thread);
    if (!menuShown && GetGUIThreadInfo(GetCurrentThreadId(), &thread) &&
        (thread.flags & GUI_INMENUMODE) != 0) {
      popups_.emplace_back();
      popupPlaces_.emplace_back();
      PostMessageW(thread.hwndMenuOwner, WM_KEYDOWN, VK_ESCAPE, 1);
    }
  }

  void AnswerMenu(HWND hwnd) {
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(hwnd, MN_GETHMENU, 0, 0));
    std::vector<std::string> captions;
    const int count = menu != nullptr ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
      wchar_t item[256] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), item, 256, MF_BYPOSITION);
      captions.push_back(ui::win32::ToGbk(Displayed(item)));
    }
    popups_.push_back(captions);
    RECT place = {};
    GetWindowRect(hwnd, &place);
    popupPlaces_.push_back({place.left, place.top});
    MenuChoice choice;
    if (!menuChoices_.empty()) {
      choice = menuChoices_.front();
      menuChoices_.pop_front();
    }
    if (choice.typed) {
      // The menu's own loop reads them in order; Enter chooses once translated into a character.
      for (const Key key : choice.keys) {
        PostMessageW(hwnd, WM_KEYDOWN, VirtualKey(key), 1);
        if (key == Key::kEnter || key == Key::kEsc) return;
      }
      PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 1);  // the keys ran out: the user dismisses it
      return;
    }
    RECT item = {};
    if (choice.index < 0 || choice.index >= count ||
        !GetMenuItemRect(nullptr, menu, static_cast<UINT>(choice.index), &item)) {
      PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
      return;
    }
    // The menu follows the pointer in screen coordinates; the click lands on the item's middle.
    const POINT at = {(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    SetCursorPos(at.x, at.y);
    const LPARAM where = MAKELPARAM(at.x, at.y);
    const bool right = choice.button == Button::kRight;
    PostMessageW(hwnd, right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON,
                 where);
    PostMessageW(hwnd, right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, where);
  }

  void AnswerMessage(HWND box) {
    ShownMessage shown;
    shown.title = ui::win32::ToGbk(TextOf(box));
    const HICON error = LoadIconW(nullptr, IDI_ERROR);
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      if (ClassOf(child) != L"Static") continue;
      if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        if (icon != nullptr && icon == error && IsWindowVisible(child)) shown.errorIcon = true;
        continue;
      }
      std::wstring text = TextOf(child);
      if (text.empty()) continue;
      for (std::size_t at = text.find(L"\r\n"); at != std::wstring::npos;
           at = text.find(L"\r\n", at)) {
        text.erase(at, 1);  // line breaks as "\n"
      }
      shown.text = ui::win32::ToGbk(text);
    }
    messages_.push_back(shown);
    const HWND ok = GetDlgItem(box, IDOK);
    if (ok != nullptr) {
      SendMessageW(ok, BM_CLICK, 0, 0);
    } else {
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  }

  ui::win32::Win32Toolkit toolkit_;
  bool winsock_ = false;
  UINT_PTR answerer_ = 0;
  std::map<UINT_PTR, std::function<void()>> actions_;
  HWND answeredMenu_ = nullptr;
  HWND answeredBox_ = nullptr;
  std::deque<MenuChoice> menuChoices_;
  std::vector<std::vector<std::string>> popups_;
  std::vector<Point> popupPlaces_;
  std::vector<ShownMessage> messages_;
  std::map<std::string, std::string> hosts_;
  std::map<int, Receiver> receivers_;
  SOCKET sender_ = INVALID_SOCKET;
};

}  // namespace

std::unique_ptr<Driver> MakeWin32Driver() { return std::make_unique<Win32Driver>(); }

}  // namespace contract
