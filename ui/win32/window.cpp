// Windows from their definitions: creation, the window procedure, closing and modal loops.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <algorithm>

#include "ui/win32/gbk_text.h"
#include "ui/win32/win32_toolkit.h"

namespace ui::win32 {

namespace {
constexpr wchar_t kWindowClass[] = L"QuillmereWindow";
constexpr wchar_t kSocketSinkClass[] = L"QuillmereSocketSink";
constexpr int kFirstControlId = 100;
constexpr int kIconResource = 1;

// The window's outer rectangle at the DPI, centred on the primary screen.
RECT CentredRect(const WindowDef& window, int dpi) {
  const int width = Scaled(window.outerWidth, dpi);
  const int height = Scaled(window.outerHeight, dpi);
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  return {left, top, left + width, top + height};
}

void Place(HWND hwnd, const RECT& rect) {
  SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

void Win32Toolkit::RegisterClasses() {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance_;
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource),
                                                    IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageW(instance_, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);

  WNDCLASSEXW sinkClass = {};
  sinkClass.cbSize = sizeof(sinkClass);
  sinkClass.lpfnWndProc = SocketSinkProc;
  sinkClass.hInstance = instance_;
  sinkClass.lpszClassName = kSocketSinkClass;
  RegisterClassExW(&sinkClass);
  socketSink_ = CreateWindowExW(0, kSocketSinkClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance_, nullptr);
}

bool Win32Toolkit::LoadWindow(const WindowDef& window, const WindowDef* parent, bool modal) {
  if (!started_ || released_ || Open(window) != nullptr) return false;
  auto live = std::make_shared<LiveWindow>();
  live->def = &window;
  live->closeControls = window.closeControls;
  live->escCloses = window.escCloses;
  live->modal = modal;

  // The quit request of the last window to close ends RunEventLoop unless a window has opened
  // again meanwhile.
  if (windows_.empty()) {
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

  HWND owner = nullptr;
  if (parent != nullptr && Open(*parent) != nullptr) {
    owner = Open(*parent)->hwnd;
  } else if (modal && WindowOf(GetActiveWindow()) != nullptr) {
    owner = GetActiveWindow();
  }
  // A fixed frame: no sizing border, no minimise or maximise box.
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
  if (window.closeControls) style |= WS_SYSMENU;
  // The window's own DPI is known once it exists; the system's is the first guess.
  live->dpi = SystemDpi();
  const RECT guess = CentredRect(window, live->dpi);

  windows_.push_back(live);  // so that the window procedure finds it from the first message on
  const HWND hwnd = CreateWindowExW(
      0, kWindowClass, ToWide(window.title).c_str(), style, guess.left, guess.top,
      guess.right - guess.left, guess.bottom - guess.top, owner, nullptr, instance_, live.get());
  if (hwnd == nullptr) {
    std::erase(windows_, live);
    return false;
  }
  if (const int dpi = WindowDpi(hwnd); dpi != live->dpi) {
    live->dpi = dpi;
    Place(hwnd, CentredRect(window, dpi));
  }
  live->font = CreateControlFont(live->dpi);
  BuildControls(*live);
  if (modal) {
    for (const std::shared_ptr<LiveWindow>& other : windows_) {
      if (other != live && IsWindowEnabled(other->hwnd)) {
        EnableWindow(other->hwnd, FALSE);
        live->disabledByMe.push_back(other->hwnd);
      }
    }
  }
  RunHandler(window.onCreate);
  if (live->destroyed || released_) return true;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  const HWND list = FocusTarget(*live);
  SetFocus(list != nullptr ? list : hwnd);
  if (modal) RunModalLoop(live);
  return true;
}

void Win32Toolkit::RunModalLoop(const std::shared_ptr<LiveWindow>& window) {
  MSG msg;
  while (!window->destroyed && !released_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      return;
    }
    DispatchOne(msg);
  }
}

void Win32Toolkit::BuildControls(LiveWindow& window) {
  const std::vector<const ControlDef*>& defs = window.def->controls;
  window.controls.resize(defs.size());
  for (std::size_t i = 0; i < defs.size(); ++i) {
    LiveControl& control = window.controls[i];
    control.def = defs[i];
    control.id = kFirstControlId + static_cast<int>(i);
    control.window = window.hwnd;
    const Rect place = Scaled(control.def->place, window.dpi);
    switch (control.def->kind) {
      case ControlKind::kList:
        CreateList(window, control);
        break;
      case ControlKind::kEdit:
        control.hwnd = CreateWindowExW(
            WS_EX_CLIENTEDGE, L"EDIT", L"",
            WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, place.left,
            place.top, place.width, place.height, window.hwnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance_, nullptr);
        if (window.font != nullptr) {
          SendMessageW(control.hwnd, WM_SETFONT, WPARAM(window.font), FALSE);
        }
        SendMessageW(control.hwnd, EM_SETLIMITTEXT, 0, 0);
        break;
      case ControlKind::kTimer:
        if (control.def->timerPeriodMs > 0) StartTimer(control, control.def->timerPeriodMs);
        break;
      case ControlKind::kDatagram:
        BindSocket(control, control.def->datagramPort);
        break;
    }
  }
}

LRESULT CALLBACK Win32Toolkit::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32Toolkit* self = Instance();
  if (self != nullptr) {
    if (message == WM_NCCREATE) {
      const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      static_cast<LiveWindow*>(creation->lpCreateParams)->hwnd = hwnd;
    }
    // A copy keeps the window's state alive while its handlers run, even if they close it.
    const std::shared_ptr<LiveWindow> window = self->WindowOf(hwnd);
    if (window != nullptr) return self->HandleWindowMessage(window, message, wParam, lParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Win32Toolkit::HandleWindowMessage(const std::shared_ptr<LiveWindow>& window, UINT message,
                                          WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = window->hwnd;
  switch (message) {
    case WM_APP:
      if (!window->posted.empty()) {
        const PostedHandler posted = window->posted.front();
        window->posted.pop_front();
        RunHandler(posted.handler, posted.keyboardList);
      }
      return 0;
    case WM_NOTIFY:
      return OnListNotify(*window, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_CONTEXTMENU:
      if (OnListContextMenu(*window, reinterpret_cast<HWND>(wParam), lParam)) return 0;
      break;
    case WM_SETFOCUS:
      // Windows gives an activated window the focus itself: its list takes it over, so that keys
      // reach the list once a message box or a modal window has closed, or the user comes back.
      if (const HWND list = FocusTarget(*window); list != nullptr) {
        SetFocus(list);
        return 0;
      }
      break;
    case WM_TIMER:
      for (LiveControl& control : window->controls) {
        if (control.def->kind != ControlKind::kTimer || static_cast<WPARAM>(control.id) != wParam) {
          continue;
        }
        OnTimerTick(control);
        return 0;
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      // The read-only edit box draws white, like an editable one.
      for (const LiveControl& control : window->controls) {
        if (control.def->kind == ControlKind::kEdit &&
            control.hwnd == reinterpret_cast<HWND>(lParam)) {
          const HDC dc = reinterpret_cast<HDC>(wParam);
          SetTextColor(dc, RGB(0, 0, 0));
          SetBkColor(dc, RGB(255, 255, 255));
          return reinterpret_cast<LRESULT>(editBackground_);
        }
      }
      break;
    case WM_NCHITTEST: {
      const LRESULT hit = DefWindowProcW(hwnd, message, wParam, lParam);
      if (hit == HTCLIENT && window->def->backgroundDragMoves) return HTCAPTION;
      return hit;
    }
    case WM_DPICHANGED:
      // Moved to a monitor of another DPI, or its scaling changed: the size Windows suggests,
      // then the controls at the new DPI.
      Place(hwnd, *reinterpret_cast<const RECT*>(lParam));
      ApplyDpi(*window, HIWORD(wParam));
      return 0;
    case WM_CLOSE:
      if (!window->closeControls) return 0;
      EndModal(*window);
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      OnWindowDestroyed(window);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Toolkit::ApplyDpi(LiveWindow& window, int dpi) {
  if (dpi <= 0 || dpi == window.dpi) return;
  window.dpi = dpi;
  const HFONT old = window.font;
  window.font = CreateControlFont(dpi);
  for (LiveControl& control : window.controls) {
    if (control.hwnd == nullptr) continue;
    const Rect place = Scaled(control.def->place, dpi);
    SetWindowPos(control.hwnd, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (window.font != nullptr) {
      SendMessageW(control.hwnd, WM_SETFONT, WPARAM(window.font), TRUE);
    }
    if (control.def->kind == ControlKind::kList) SizeColumns(control, dpi);
  }
  if (old != nullptr) DeleteObject(old);
}

void Win32Toolkit::EndModal(LiveWindow& window) {
  // Before the modal window goes, so that activation returns to the window beneath it.
  for (HWND other : window.disabledByMe) {
    if (IsWindow(other)) EnableWindow(other, TRUE);
  }
  window.disabledByMe.clear();
}

void Win32Toolkit::OnWindowDestroyed(const std::shared_ptr<LiveWindow>& window) {
  window->destroyed = true;
  EndModal(*window);
  window->posted.clear();
  for (LiveControl& control : window->controls) {
    if (control.def->kind == ControlKind::kTimer) {
      KillTimer(window->hwnd, static_cast<UINT_PTR>(control.id));
    }
    CloseSocket(control);
  }
  // The controls go right after their window and draw nothing more.
  if (window->font != nullptr) DeleteObject(window->font);
  window->font = nullptr;
  std::erase(windows_, window);
  if (windows_.empty() && !released_) PostQuitMessage(0);
}

std::shared_ptr<LiveWindow> Win32Toolkit::WindowOf(HWND hwnd) const {
  if (hwnd == nullptr) return nullptr;
  for (const std::shared_ptr<LiveWindow>& window : windows_) {
    if (window->hwnd == hwnd) return window;
  }
  return nullptr;
}

LiveWindow* Win32Toolkit::Open(const WindowDef& window) const {
  for (const std::shared_ptr<LiveWindow>& live : windows_) {
    if (live->def == &window && !live->destroyed) return live.get();
  }
  return nullptr;
}

LiveControl* Win32Toolkit::ControlOf(const ControlDef& control) const {
  for (const std::shared_ptr<LiveWindow>& window : windows_) {
    if (window->destroyed) continue;
    for (LiveControl& live : window->controls) {
      if (live.def == &control) return &live;
    }
  }
  return nullptr;
}

bool Win32Toolkit::WindowExists(const WindowDef& window) const { return Open(window) != nullptr; }

HWND Win32Toolkit::HwndOf(const WindowDef& window) const {
  const LiveWindow* live = Open(window);
  return live != nullptr ? live->hwnd : nullptr;
}

HWND Win32Toolkit::HwndOf(const ControlDef& control) const {
  const LiveControl* live = ControlOf(control);
  return live != nullptr ? live->hwnd : nullptr;
}

void Win32Toolkit::SetCloseControls(const WindowDef& window, bool on) {
  LiveWindow* live = Open(window);
  if (live != nullptr) ApplyCloseControls(*live, on);
}

void Win32Toolkit::ApplyCloseControls(LiveWindow& window, bool on) {
  window.closeControls = on;
  const LONG_PTR style = GetWindowLongPtrW(window.hwnd, GWL_STYLE);
  const LONG_PTR wanted = on ? (style | WS_SYSMENU) : (style & ~LONG_PTR{WS_SYSMENU});
  if (wanted == style) return;
  SetWindowLongPtrW(window.hwnd, GWL_STYLE, wanted);
  SetWindowPos(window.hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Toolkit::SetEscCloses(const WindowDef& window, bool on) {
  LiveWindow* live = Open(window);
  if (live != nullptr) live->escCloses = on;
}

}  // namespace ui::win32
