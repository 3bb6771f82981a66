// The edit box and the timer.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "ui/win32/gbk_text.h"
#include "ui/win32/win32_toolkit.h"

namespace ui::win32 {

void Win32Toolkit::EditAppend(const ControlDef& edit, std::string_view text) {
  LiveControl* control = ControlOf(edit);
  if (control == nullptr || control->hwnd == nullptr || text.empty()) return;
  // The shadow keeps the bytes exactly; the box shows their conversion.
  control->content += text;
  const std::wstring wide = ToWide(text);
  const int end = GetWindowTextLengthW(control->hwnd);
  SendMessageW(control->hwnd, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  SendMessageW(control->hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
  SendMessageW(control->hwnd, EM_SCROLLCARET, 0, 0);
}

app::Text Win32Toolkit::EditText(const ControlDef& edit) const {
  const LiveControl* control = ControlOf(edit);
  return control == nullptr ? app::Text() : control->content;
}

void Win32Toolkit::SetTimerPeriod(const ControlDef& timer, int ms) {
  LiveControl* control = ControlOf(timer);
  if (control == nullptr || control->def->kind != ControlKind::kTimer) return;
  if (ms <= 0) {
    KillTimer(control->window, static_cast<UINT_PTR>(control->id));
    control->periodMs = 0;
    return;
  }
  StartTimer(*control, ms);
}

void Win32Toolkit::StartTimer(LiveControl& timer, int ms) {
  // SetTimer with the same id replaces the timer: the next tick falls a full period later.
  SetTimer(timer.window, static_cast<UINT_PTR>(timer.id), static_cast<UINT>(ms), nullptr);
  timer.periodMs = ms;
}

void Win32Toolkit::OnTimerTick(LiveControl& timer) {
  // A tick that falls due while the handler runs (in a nested loop) is dropped.
  if (timer.ticking || timer.periodMs <= 0) return;
  // The system keeps a timer's rhythm, so a tick that came late (a busy handler, a loaded machine)
  // would be followed by one less than a period later. Each tick starts the next period instead.
  StartTimer(timer, timer.periodMs);
  timer.ticking = true;
  RunHandler(timer.def->onEvent);
  timer.ticking = false;
}

}  // namespace ui::win32
