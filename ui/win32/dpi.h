#pragma once

// Display scaling. The window definitions count in pixels at 96 DPI; each window scales them by
// its own DPI: per monitor from Windows 10 1607 on, the system's DPI before that. The calls that
// Windows 7 lacks are looked up in user32 at run time, so the program still starts there.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "ui/toolkit.h"

namespace ui::win32 {

// The DPI at which the definitions' sizes hold as written.
inline constexpr int kDefinitionDpi = 96;

// Makes the process DPI-aware when its manifest has not: per monitor where Windows can, else at
// the system's DPI. Called before the first window exists.
void MakeDpiAware();

// The DPI of the screen as a whole (the primary monitor's when the session started).
int SystemDpi();

// The DPI of the monitor that the window is on; the system's DPI where Windows cannot tell.
int WindowDpi(HWND hwnd);

// A length of the definitions at this DPI, rounded to the nearest pixel.
int Scaled(int length, int dpi);
Rect Scaled(const Rect& place, int dpi);

// The font of lists and edit boxes at this DPI: the face of the system's default GUI font at the
// size of the system's message font. Null if Windows cannot make it; the caller deletes it.
HFONT CreateControlFont(int dpi);

}  // namespace ui::win32
