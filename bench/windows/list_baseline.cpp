// list-baseline.exe: a bare Win32 window with a twelve-row report list, the yardstick that
// Quillmere.exe's start-up is compared with, started and watched the same way in the same run.
// Common Controls 6 through the same kind of manifest as the program's (list_baseline.rc).

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
    DestroyWindow(hwnd);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_LISTVIEW_CLASSES;
  InitCommonControlsEx(&controls);

  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = L"ListBaseline";
  RegisterClassExW(&windowClass);

  const DWORD style = WS_CAPTION | WS_SYSMENU;
  const HWND window = CreateWindowExW(0, L"ListBaseline", L"list-baseline", style, CW_USEDEFAULT,
                                      CW_USEDEFAULT, 248, 278, nullptr, nullptr, instance, nullptr);
  const HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, nullptr,
                                    WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 8, 8, 216,
                                    224, window, nullptr, instance, nullptr);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  const wchar_t* titles[] = {L"code", L"row"};
  for (int column = 0; column < 2; ++column) {
    LVCOLUMNW definition = {};
    definition.mask = LVCF_TEXT | LVCF_WIDTH;
    definition.cx = 100;
    definition.pszText = const_cast<wchar_t*>(titles[column]);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&definition));
  }
  for (int row = 0; row < 12; ++row) {
    std::wstring code = L"r" + std::to_wstring(row);
    std::wstring text = L"row " + std::to_wstring(row);
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = code.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    item.iSubItem = 1;
    item.pszText = text.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
