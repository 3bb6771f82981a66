// The pop-up menu: built from the definition's visible entries at each pop-up.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <string>
#include <string_view>
#include <vector>

#include "ui/win32/gbk_text.h"
#include "ui/win32/win32_toolkit.h"

namespace ui::win32 {

namespace {

// A menu caption shows "&" as itself, not as the mark of a mnemonic.
std::wstring MenuText(std::string_view caption) {
  std::wstring text;
  for (const wchar_t c : ToWide(caption)) {
    if (c == L'&') text.push_back(L'&');
    text.push_back(c);
  }
  return text;
}

// Builds the menu of entry's visible sub-entries; chosen[id - 1] is the entry of command id.
HMENU BuildMenu(const LiveWindow& window, const MenuEntryDef& entry,
                std::vector<const MenuEntryDef*>& chosen) {
  const HMENU menu = CreatePopupMenu();
  for (const MenuEntryDef& sub : entry.entries) {
    if (!sub.visible) continue;
    const auto caption = window.captions.find(&sub);
    const std::wstring text = MenuText(
        caption != window.captions.end() ? std::string_view(caption->second) : sub.caption);
    if (!sub.entries.empty()) {
      AppendMenuW(menu, MF_STRING | MF_POPUP,
                  reinterpret_cast<UINT_PTR>(BuildMenu(window, sub, chosen)), text.c_str());
      continue;
    }
    chosen.push_back(&sub);
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(chosen.size()), text.c_str());
  }
  return menu;
}

}  // namespace

void Win32Toolkit::PopupMenu(const WindowDef& window, const MenuEntryDef& entry) {
  LiveWindow* live = Open(window);
  if (live == nullptr || released_) return;
  std::vector<const MenuEntryDef*> chosen;
  const HMENU menu = BuildMenu(*live, entry, chosen);
  POINT at = {};
  const LiveControl* list = keyboardList_ != nullptr ? ControlOf(*keyboardList_) : nullptr;
  if (list != nullptr && list->hwnd != nullptr) {
    at = SelectionMenuPoint(list->hwnd);
  } else {
    GetCursorPos(&at);
    const int offset = Scaled(3, live->dpi);
    at.x += offset;
    at.y += offset;
  }
  const HWND hwnd = live->hwnd;
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(hwnd);
  const auto command = static_cast<std::size_t>(TrackPopupMenu(
      menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x,
      at.y, 0, hwnd, nullptr));
  PostMessageW(hwnd, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (command == 0 || command > chosen.size()) return;
  // The window may have closed while the menu was open. The entry's handler is an event of its
  // own, after the handler that popped the menu up, even if that one dispatches events meanwhile.
  const std::shared_ptr<LiveWindow> open = WindowOf(hwnd);
  if (open != nullptr && !open->destroyed) PostAfterHandler(open, chosen[command - 1]->handler);
}

void Win32Toolkit::SetMenuCaption(const WindowDef& window, const MenuEntryDef& entry,
                                  std::string_view caption) {
  LiveWindow* live = Open(window);
  if (live != nullptr) live->captions[&entry] = app::Text(caption);
}

}  // namespace ui::win32
