// bench-driver.exe: runs one latency test of Quillmere.exe for the benchmarks, as a user would,
// under the same wineserver (or on Windows): starts the program, right-clicks the row, chooses
// the latency test, and once the summary is shown (plus HOLD ms) prints the latency window's text.
//
//   bench-driver QUILLMERE.EXE ROW [HOLD_MS]
//
// Output (UTF-8), one line each:
//   open                 the latency window has appeared (a stream of datagrams may start now)
//   | TEXT               each line of the latency window's text, in order
//   exit STATUS          the program's exit status after Esc in both windows
// "FAIL: ..." and exit status 1 at the first thing that is not as expected.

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

#include "app/texts.h"
#include "tests/win32/driver_support.h"
#include "ui/win32/gbk_text.h"

namespace {

namespace texts = app::texts;
using driver::Fail;
using driver::FindQuillmereWindow;
using driver::Key;
using driver::Say;
using driver::TextOf;
using driver::VisibleMenu;
using ui::win32::ToWide;

constexpr ULONGLONG kPatienceMs = 60000;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

void WaitFor(const std::function<bool()>& condition, const std::string& what, DWORD stepMs = 20) {
  driver::WaitFor(condition, what, kPatienceMs, Fail, stepMs);
}

// The centre of a list row in screen coordinates, asked through memory in the program's process.
POINT RowCentre(HANDLE process, HWND list, int row) {
  RECT rect = {};
  rect.left = LVIR_BOUNDS;
  if (!driver::AskWithData(process, list, LVM_GETITEMRECT, static_cast<WPARAM>(row), &rect,
                           sizeof(rect))) {
    Fail("no memory in the program");
  }
  POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  ClientToScreen(list, &centre);
  return centre;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) Fail("usage: bench-driver QUILLMERE.EXE ROW [HOLD_MS]");
  const int row = _wtoi(argv[2]);
  const DWORD holdMs = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : 0;

  std::wstring line = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[1], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    Fail("cannot start the program");
  }
  HWND main = nullptr;
  WaitFor(
      [&] {
        return (main = FindQuillmereWindow(process.dwProcessId, texts::kMainWindowTitle)) !=
               nullptr;
      },
      "the main window");
  WaitFor([&] { return IsWindowVisible(main) && GetForegroundWindow() == main; },
          "the main window to take input");
  const HWND list = FindWindowExW(main, nullptr, L"SysListView32", nullptr);
  if (list == nullptr) Fail("no list in the main window");

  const POINT at = RowCentre(process.hProcess, list, row);
  driver::RightClickAt(at);
  WaitFor([&] { return VisibleMenu(process.dwProcessId) != nullptr; }, "the pop-up menu");
  Sleep(100);
  Key(VK_DOWN);  // the lock entry
  Key(VK_DOWN);  // the latency test
  Key(VK_RETURN);

  HWND window = nullptr;
  WaitFor(
      [&] {
        return (window = FindQuillmereWindow(process.dwProcessId, texts::kLatencyWindowTitle)) !=
               nullptr;
      },
      "the latency window", 1);
  Say("open");
  // The window is found as soon as it exists, which may be before its controls are.
  HWND edit = nullptr;
  WaitFor([&] { return (edit = FindWindowExW(window, nullptr, L"Edit", nullptr)) != nullptr; },
          "the latency window's edit box", 1);
  const std::wstring tail = ToWide(texts::kSummaryTail);
  WaitFor([&] { return TextOf(edit).find(tail) != std::wstring::npos; }, "the summary", 200);
  Sleep(holdMs);

  const std::wstring text = TextOf(edit);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    Say("| " + Utf8(text.substr(start, end - start)));
    start = end + 2;
  }

  PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  WaitFor([&] { return !IsWindow(window); }, "Esc to close the latency window");
  WaitFor([&] { return IsWindowEnabled(main) != FALSE; }, "the main window's input");
  PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(kPatienceMs)) != WAIT_OBJECT_0) {
    Fail("the program did not end on Esc");
  }
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  Say("exit " + std::to_string(status));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status == 0 ? 0 : 1;
}
