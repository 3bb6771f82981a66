#include "ui/win32/dpi.h"

#include <algorithm>
#include <iterator>

namespace ui::win32 {

namespace {

// A function of user32 that Windows 7 may lack; null there.
template <typename Function>
Function UserFunction(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // Through a plain function pointer: a direct cast between function types draws a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name)));
}

using SetProcessDpiAwarenessContextCall = BOOL(WINAPI*)(HANDLE);
using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiCall = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, which the Windows 7 headers do not define.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));

}  // namespace

void MakeDpiAware() {
  if (IsProcessDPIAware()) return;
  static const auto setContext =
      UserFunction<SetProcessDpiAwarenessContextCall>("SetProcessDpiAwarenessContext");
  if (setContext != nullptr && setContext(kPerMonitorAwareV2)) return;
  // Wine 8 refuses the per-monitor context (error 87) but scales nothing for a program either.
  SetProcessDPIAware();
}

int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDefinitionDpi;
}

int WindowDpi(HWND hwnd) {
  static const auto getDpi = UserFunction<GetDpiForWindowCall>("GetDpiForWindow");
  const UINT dpi = getDpi != nullptr && hwnd != nullptr ? getDpi(hwnd) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

int Scaled(int length, int dpi) { return MulDiv(length, dpi, kDefinitionDpi); }

Rect Scaled(const Rect& place, int dpi) {
  return {Scaled(place.left, dpi), Scaled(place.top, dpi), Scaled(place.width, dpi),
          Scaled(place.height, dpi)};
}

HFONT CreateControlFont(int dpi) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  static const auto forDpi =
      UserFunction<SystemParametersInfoForDpiCall>("SystemParametersInfoForDpi");
  if (forDpi == nullptr ||
      !forDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, static_cast<UINT>(dpi))) {
    // Before Windows 10 1607 the metrics come at the system's DPI only.
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
      return nullptr;
    }
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, SystemDpi());
  }
  LOGFONTW font = metrics.lfMessageFont;
  // The message font's face (Segoe UI, Microsoft YaHei UI) sets its lines 16 pixels apart at
  // 9 points, and the latency window's box, 208 pixels high, then shows 12 of its 14 lines. The
  // default GUI font's face ("MS Shell Dlg": SimSun on Chinese Windows, Microsoft Sans Serif on
  // English) keeps them 12 to 14 pixels apart, as the windows' layout was drawn for.
  LOGFONTW gui = {};
  if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui) == sizeof(gui)) {
    std::copy(std::begin(gui.lfFaceName), std::end(gui.lfFaceName), std::begin(font.lfFaceName));
    font.lfCharSet = gui.lfCharSet;
  }
  return CreateFontIndirectW(&font);
}

}  // namespace ui::win32
