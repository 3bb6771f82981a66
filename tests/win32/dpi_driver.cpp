// Reads Quillmere.exe's display scaling from outside, under the same wineserver (or on Windows):
// the DPI its windows report, every size of the window definitions scaled by it (outer sizes,
// the list's and the edit box's places, the column widths, the pop-up menu's offset from the
// pointer), the longest location inside its column, and a finished latency test whose fourteen
// lines all show at once. Saves the main window, the menu and the finished latency window as
// BMP files. Prints every reading; "FAIL: ..." for each one that is wrong, and exits 1 then.
//
//   dpi_driver QUILLMERE.EXE SHOT_FOLDER DPI ROW with-latency-test|menu-only
//
// DPI is what the system is set to; ROW should be the row of the longest location (4). The latency
// test needs a beacon stand-in that the data centres' names lead to; with menu-only the menu is
// dismissed instead, and no probe is sent.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/text.h"
#include "app/texts.h"
#include "regions/region_table.h"
#include "tests/win32/driver_support.h"
#include "ui/win32/dpi.h"
#include "ui/win32/gbk_text.h"

namespace {

namespace texts = app::texts;
using driver::Key;
using driver::SaveScreenPart;
using driver::TextOf;
using ui::win32::Scaled;
using ui::win32::ToGbk;
using ui::win32::ToWide;

constexpr DWORD kPatienceMs = 30000;
// The lines of a finished ten-reply test: ten latency lines, an empty one, the summary, another
// empty one and the closing remark.
constexpr int kFinishedLines = 14;

int failures = 0;

void Check(bool good, const std::string& what) {
  std::printf("%s %s\n", good ? "ok  " : "FAIL:", what.c_str());
  std::fflush(stdout);
  if (!good) ++failures;
}

[[noreturn]] void Stop(const std::string& what) {
  Check(false, what);
  std::exit(1);
}

void WaitFor(const std::function<bool()>& condition, const std::string& what) {
  driver::WaitFor(condition, what, kPatienceMs, Stop);
}

std::string Numbers(const std::vector<long>& values) {
  std::string text;
  for (const long value : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(value);
  }
  return text;
}

// Compares a reading with the definition's 96-DPI values scaled to the DPI.
void CheckScaled(const std::string& what, std::initializer_list<long> read,
                 std::initializer_list<int> definition, int dpi) {
  std::vector<long> wanted;
  for (const int value : definition) wanted.push_back(Scaled(value, dpi));
  const std::vector<long> got(read);
  const bool same = got == wanted;
  Check(same, what + " " + Numbers(got) + (same ? "" : " instead of " + Numbers(wanted)));
}

RECT WindowRect(HWND hwnd) {
  RECT rect = {};
  GetWindowRect(hwnd, &rect);
  return rect;
}

// The control's rectangle in its parent's client coordinates.
RECT PlaceIn(HWND parent, HWND control) {
  RECT rect = WindowRect(control);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Sends a request whose argument points to data: the data is copied into the program, and back
// once the list has answered.
LRESULT AskWithData(HANDLE process, HWND list, UINT message, WPARAM wParam, void* data,
                    SIZE_T size) {
  LRESULT result = 0;
  if (!driver::AskWithData(process, list, message, wParam, data, size, &result)) {
    Stop("no memory in the program");
  }
  return result;
}

// The DPI that Windows reports for a window of any process (Windows 10 1607 and later, Wine).
int ReportedDpi(HWND hwnd) {
  using Call = UINT(WINAPI*)(HWND);
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  if (found == nullptr) return 0;
  return static_cast<int>(reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found))(hwnd));
}

app::Text LocationOf(int row) {
  const app::TextArray lines = app::SplitText(regions::RegionTable, "\r\n");
  return app::SplitText(lines.At(row + 1), "|").At(2);
}

struct Run {
  std::wstring shots;
  int dpi = 0;
  int row = 0;
  PROCESS_INFORMATION process = {};
  HWND main = nullptr;
  HWND list = nullptr;
};

void CheckMainWindow(Run& run) {
  const RECT outer = WindowRect(run.main);
  const long width = outer.right - outer.left;
  const long height = outer.bottom - outer.top;
  CheckScaled("main window's outer size", {width, height}, {248, 278}, run.dpi);
  Check(outer.left == (GetSystemMetrics(SM_CXSCREEN) - width) / 2 &&
            outer.top == (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
        "main window centred at " + Numbers({outer.left, outer.top}));
  const RECT list = PlaceIn(run.main, run.list);
  CheckScaled("list's place", {list.left, list.top, list.right - list.left, list.bottom - list.top},
              {8, 8, 216, 224}, run.dpi);
  const long columns[] = {static_cast<long>(SendMessageW(run.list, LVM_GETCOLUMNWIDTH, 0, 0)),
                          static_cast<long>(SendMessageW(run.list, LVM_GETCOLUMNWIDTH, 1, 0)),
                          static_cast<long>(SendMessageW(run.list, LVM_GETCOLUMNWIDTH, 2, 0))};
  CheckScaled("column widths", {columns[0], columns[1], columns[2]}, {100, 100, 0}, run.dpi);

  // The list draws a cell's text 6 pixels (at 96 DPI) from each side of its column.
  const std::wstring location = ToWide(LocationOf(run.row));
  std::wstring text = location;
  const auto textWidth =
      static_cast<long>(AskWithData(run.process.hProcess, run.list, LVM_GETSTRINGWIDTHW, 0,
                                    text.data(), (text.size() + 1) * sizeof(wchar_t)));
  Check(textWidth + Scaled(12, run.dpi) <= columns[1],
        "the longest location, " + std::to_string(location.size()) + " characters, is " +
            std::to_string(textWidth) + " pixels wide in a column of " +
            std::to_string(columns[1]));
  // Text that did not follow the DPI would stay about 84 pixels wide.
  Check(textWidth >= static_cast<long>(location.size()) * Scaled(10, run.dpi),
        "the list's font follows the DPI");
  const auto perPage = static_cast<int>(SendMessageW(run.list, LVM_GETCOUNTPERPAGE, 0, 0));
  Check(perPage >= 12, "rows in view: " + std::to_string(perPage) + " of 12");
  SaveScreenPart(outer, run.shots + L"\\main-window.bmp");
}

void CheckMenu(Run& run) {
  RECT row = {};
  row.left = LVIR_BOUNDS;
  AskWithData(run.process.hProcess, run.list, LVM_GETITEMRECT, static_cast<WPARAM>(run.row), &row,
              sizeof(row));
  POINT at = {(row.left + row.right) / 2, (row.top + row.bottom) / 2};
  ClientToScreen(run.list, &at);
  driver::RightClickAt(at);
  HWND menu = nullptr;
  WaitFor([&] { return (menu = driver::VisibleMenu(run.process.dwProcessId)) != nullptr; },
          "the pop-up menu");
  Sleep(200);
  POINT pointer = {};
  GetCursorPos(&pointer);
  const RECT shown = WindowRect(menu);
  CheckScaled("menu's offset from the pointer", {shown.left - pointer.x, shown.top - pointer.y},
              {3, 3}, run.dpi);
  RECT both = WindowRect(run.main);
  UnionRect(&both, &both, &shown);
  SaveScreenPart(both, run.shots + L"\\menu.bmp");
}

void CheckFinishedTest(Run& run) {
  HWND window = nullptr;
  WaitFor(
      [&] {
        window = driver::FindQuillmereWindow(run.process.dwProcessId, texts::kLatencyWindowTitle);
        return window != nullptr && IsWindowVisible(window);
      },
      "the latency window");
  const HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
  if (edit == nullptr) Stop("no edit box in the latency window");
  const RECT outer = WindowRect(window);
  CheckScaled("latency window's outer size", {outer.right - outer.left, outer.bottom - outer.top},
              {303, 263}, run.dpi);
  const RECT place = PlaceIn(window, edit);
  CheckScaled("edit box's place",
              {place.left, place.top, place.right - place.left, place.bottom - place.top},
              {8, 8, 272, 208}, run.dpi);

  const app::Text summary =
      app::Join({texts::kSummaryHead, "10", texts::kSummaryMiddle, "10", texts::kSummaryTail});
  WaitFor([&] { return ToGbk(TextOf(edit)).ends_with(summary); }, "the summary of ten replies");
  Sleep(300);
  const app::Text line =
      app::Join({texts::kLatencyLineHead, LocationOf(run.row), texts::kLatencyLineMiddle});
  const app::TextArray lines = app::SplitText(ToGbk(TextOf(edit)), "\r\n");
  for (std::int32_t i = 1; i <= 10; ++i) {
    if (!lines.At(i).starts_with(line))
      Check(false, "line " + std::to_string(i) + ": " + lines.At(i));
  }
  std::printf("first line: %s\n", lines.At(1).c_str());

  // Wrapped text would add lines; a scrolled box would not start at the first.
  const auto count = static_cast<int>(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
  Check(count == kFinishedLines, "the box holds " + std::to_string(count) + " lines, none wrapped");
  const auto first = static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
  Check(first == 0, "first line in view: " + std::to_string(first));
  auto top = [&](int index) {
    const WPARAM start = static_cast<WPARAM>(SendMessageW(edit, EM_LINEINDEX, index, 0));
    return static_cast<long>(
        static_cast<short>(HIWORD(SendMessageW(edit, EM_POSFROMCHAR, start, 0))));
  };
  const long lineHeight = top(1) - top(0);
  const long bottom = top(count - 1) + lineHeight;
  RECT client = {};
  GetClientRect(edit, &client);
  Check(top(0) >= 0 && bottom <= client.bottom,
        "lines " + std::to_string(lineHeight) + " pixels apart; the last ends at " +
            std::to_string(bottom) + " of " + std::to_string(client.bottom));
  Check(lineHeight >= Scaled(12, run.dpi), "the edit box's font follows the DPI");
  SaveScreenPart(outer, run.shots + L"\\latency-window.bmp");

  WaitFor([&] { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_SYSMENU) != 0; },
          "the close box after the test");
  PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  WaitFor([&] { return !IsWindow(window); }, "Esc to close the latency window");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool latencyTest = argc == 6 && std::wstring(argv[5]) == L"with-latency-test";
  if (argc != 6 || (!latencyTest && std::wstring(argv[5]) != L"menu-only")) {
    Stop("usage: dpi_driver QUILLMERE.EXE SHOT_FOLDER DPI ROW with-latency-test|menu-only");
  }
  // Readings in the system's pixels, not in the 96-DPI pixels of a program that is not aware.
  ui::win32::MakeDpiAware();
  Run run;
  run.shots = argv[2];
  run.dpi = _wtoi(argv[3]);
  run.row = _wtoi(argv[4]);

  std::wstring line = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &run.process)) {
    Stop("cannot start the program");
  }
  const ULONGLONG until = GetTickCount64() + kPatienceMs;
  for (;;) {
    run.main = driver::FindQuillmereWindow(run.process.dwProcessId, texts::kMainWindowTitle);
    if (run.main != nullptr && IsWindowVisible(run.main)) break;
    if (GetTickCount64() > until) {
      Stop("timed out waiting for the main window; " +
           driver::DescribeProgram(run.process.hProcess, run.process.dwProcessId));
    }
    Sleep(20);
  }
  run.list = FindWindowExW(run.main, nullptr, L"SysListView32", nullptr);
  if (run.list == nullptr) Stop("no list in the main window");
  if (!driver::BringToFront(run.main)) Stop("the main window does not come to the front");
  const int reported = ReportedDpi(run.main);
  Check(reported == run.dpi, "the main window's DPI is " + std::to_string(reported) + " (system " +
                                 std::to_string(ui::win32::SystemDpi()) + ")");

  CheckMainWindow(run);
  CheckMenu(run);
  if (latencyTest) {
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RETURN);
    CheckFinishedTest(run);
  } else {
    Key(VK_ESCAPE);
    WaitFor([&] { return driver::VisibleMenu(run.process.dwProcessId) == nullptr; },
            "the menu to close");
    std::printf("the latency window is not checked: no beacon stand-in\n");
  }

  WaitFor([&] { return IsWindowEnabled(run.main) != FALSE; }, "the main window's input");
  PostMessageW(run.list, WM_KEYDOWN, VK_ESCAPE, 0);
  if (WaitForSingleObject(run.process.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
    Stop("the program did not end on Esc");
  }
  DWORD status = 1;
  GetExitCodeProcess(run.process.hProcess, &status);
  Check(status == 0, "exit status " + std::to_string(status));
  std::printf("%s at %d DPI\n", failures == 0 ? "PASS" : "FAIL", run.dpi);
  return failures == 0 ? 0 : 1;
}
