/*
 * Drives the program from outside, as a user would. Program starts the executable suspended from
 * the drive's root folder, optionally puts it in a job, and then resumes it. Program::ListRequest
 * reads list-view data by placing each request in memory allocated inside the program, because
 * list messages carry pointers that must be valid there. Session waits for the main window, checks
 * the twelve rows against the region table, and then clicks rows, answers message boxes and ends
 * the program with Esc. LockScenario combines these steps into one lock run, checking each box's
 * text and timing in order.
 */
#include "tests/win32/e2e_session.h"

#include <cstdlib>
#include <type_traits>

#include "app/texts.h"
#include "regions/region_table.h"
#include "tests/win32/driver_support.h"
#include "ui/win32/gbk_text.h"

namespace e2e {

namespace texts = app::texts;
using driver::Fail;
using driver::FindQuillmereWindow;
using driver::Key;
using driver::RightClickAt;
using driver::Say;
using driver::TextOf;
using driver::VisibleMenu;
using ui::win32::ToGbk;
using ui::win32::ToWide;

// Ties the driver's wait to kPatienceMs and Fail, so every wait here gives up and fails in the
// same way.
void WaitFor(const std::function<bool()>& condition, const std::string& what) {
  driver::WaitFor(condition, what, kPatienceMs, Fail);
}

void Screenshot(const std::wstring& folder, const wchar_t* name) {
  driver::SaveScreenPart(driver::WholeScreen(), folder + L"\\" + name);
}

Row RegionRow(int index) {
  const app::TextArray lines = app::SplitText(regions::RegionTable, "\r\n");
  const app::TextArray fields = app::SplitText(lines.At(index + 1), "|");
  return {fields.At(1), fields.At(2), fields.At(3)};
}

app::Text SuccessText(const app::Text& account, const Row& region) {
  return app::Join({texts::kLockSuccessHead, account, texts::kLockSuccessMiddle, region.location,
                    "(", region.code, ")"});
}

Program::Program(const std::wstring& exe, HANDLE job) {
  // The path is quoted so that a folder with spaces stays one argument; CreateProcessW gets a
  // writable buffer through line.data().
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // Started from another folder, the root of the system's drive: the program must make its own
  // folder the working directory.
  wchar_t root[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(root, MAX_PATH);
  // Cutting at index 3 turns a path such as "C:\Windows" into "C:\".
  root[3] = L'\0';  // "C:\"
  // Creating the process suspended lets the job be assigned before the program runs, so nothing it
  // starts can escape the job.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      root, &startup, &process_)) {
    Fail("cannot start the program");
  }
  if (job != nullptr && !AssignProcessToJobObject(job, process_.hProcess)) {
    Fail("cannot watch what the program starts");
  }
  ResumeThread(process_.hThread);
}

// Only closes the handles; the process itself is not ended here.
Program::~Program() {
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

template <typename Request>
void Program::ListRequest(HWND list, UINT message, WPARAM wParam, Request& request, wchar_t* text,
                          int textLength) {
  // The struct and its text buffer share one allocation, e.g. an LVITEMW followed by 256 wide
  // characters (512 bytes).
  const SIZE_T size = sizeof(Request) + sizeof(wchar_t) * static_cast<SIZE_T>(textLength);
  auto* remote = static_cast<char*>(
      VirtualAllocEx(process_.hProcess, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
  if (remote == nullptr) Fail("no memory in the program");
  // Only LVITEMW carries a text pointer; it is aimed just past the struct in the remote block, so
  // the list writes the text into the program's own memory.
  if constexpr (std::is_same_v<Request, LVITEMW>) {
    request.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(Request));
  }
  WriteProcessMemory(process_.hProcess, remote, &request, sizeof(Request), nullptr);
  // SendMessageW returns only after the list has handled the message, so the reads that follow see
  // its answer.
  SendMessageW(list, message, wParam, reinterpret_cast<LPARAM>(remote));
  ReadProcessMemory(process_.hProcess, remote, &request, sizeof(Request), nullptr);
  if (text != nullptr) {
    ReadProcessMemory(process_.hProcess, remote + sizeof(Request), text,
                      sizeof(wchar_t) * static_cast<SIZE_T>(textLength), nullptr);
  }
  VirtualFreeEx(process_.hProcess, remote, 0, MEM_RELEASE);
}
// RECT is instantiated explicitly; LVITEMW is already instantiated through Cell.
template void Program::ListRequest(HWND, UINT, WPARAM, RECT&, wchar_t*, int);

std::wstring Program::Cell(HWND list, int row, int column) {
  wchar_t text[256] = {};
  LVITEMW item = {};
  item.iSubItem = column;
  // cchTextMax matches the local buffer, so the copy back never runs past it.
  item.cchTextMax = 256;
  ListRequest(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), item, text, 256);
  return text;
}

POINT Program::RowCentre(HWND list, int row) {
  RECT rect = {};
  // On input, LVM_GETITEMRECT takes the part of the item to measure in left; LVIR_BOUNDS asks for
  // the whole item.
  rect.left = LVIR_BOUNDS;
  ListRequest(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), rect);
  POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  // Converts from list client coordinates to screen coordinates, which RightClickAt expects.
  ClientToScreen(list, &centre);
  return centre;
}

Session::Session(const std::wstring& exe, const std::wstring& shots, HANDLE job)
    : program_(exe, job), shots_(shots) {
  // Polls every 20 ms until the deadline; on a timeout the failure describes the program's state.
  const ULONGLONG until = GetTickCount64() + kPatienceMs;
  while ((main_ = FindQuillmereWindow(program_.id(), texts::kMainWindowTitle)) == nullptr) {
    if (GetTickCount64() > until) {
      Fail("timed out waiting for the main window; " +
           driver::DescribeProgram(program_.process(), program_.id()));
    }
    Sleep(20);
  }
  WaitFor([&] { return IsWindowVisible(main_) != FALSE; }, "the main window to show");
  list_ = FindWindowExW(main_, nullptr, L"SysListView32", nullptr);
  if (list_ == nullptr) Fail("no list in the main window");
  if (!driver::BringToFront(main_)) Fail("the main window does not come to the front");
  // The list shows every row's location as Chinese, whatever the code page.
  for (int row = 0; row < 12; ++row) {
    // Compares wide text, so the check holds at any ANSI code page; only the failure message is
    // converted to GBK.
    if (program_.Cell(list_, row, 1) != ToWide(RegionRow(row).location)) {
      Fail("row " + std::to_string(row) + " shows '" + ToGbk(program_.Cell(list_, row, 1)) + "'");
    }
  }
}

void Session::ChooseFromMenuOfRow(int row, int entry, const wchar_t* shot) {
  // Clicks sent while the window is disabled, for example under an open box, would be lost.
  WaitFor([&] { return GetForegroundWindow() == main_ && IsWindowEnabled(main_); },
          "the main window to take input");
  RightClickAt(program_.RowCentre(list_, row));
  WaitFor([&] { return VisibleMenu(program_.id()) != nullptr; }, "the pop-up menu");
  // Starting from -1, LVNI_SELECTED returns the first selected index, or -1 when no row is
  // selected.
  const int selected = static_cast<int>(
      SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (selected != row) Fail("the right-click did not select row " + std::to_string(row));
  Sleep(200);
  if (shot != nullptr) Screenshot(shots_, shot);
  // Presses Down entry + 1 times: the first press highlights entry 0, so entry 2 takes three
  // presses; entry -1 presses none and then sends Escape.
  for (int i = 0; i <= entry; ++i) Key(VK_DOWN);
  Key(entry < 0 ? VK_ESCAPE : VK_RETURN);
  WaitFor([&] { return VisibleMenu(program_.id()) == nullptr; }, "the menu to close");
}

void Session::RightClickBelowTheRowsAndDismiss() {
  RECT client = {};
  GetClientRect(list_, &client);
  // Aims a quarter of the way across and 4 pixels above the client bottom, a point taken as lying
  // below the last row.
  POINT below = {client.right / 4, client.bottom - 4};
  ClientToScreen(list_, &below);
  RightClickAt(below);
  WaitFor([&] { return VisibleMenu(program_.id()) != nullptr; }, "the pop-up menu below the rows");
  const int selected = static_cast<int>(
      SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (selected != -1) Fail("a right-click where no row lies kept row " + std::to_string(selected));
  Key(VK_ESCAPE);
  WaitFor([&] { return VisibleMenu(program_.id()) == nullptr; }, "the menu to be dismissed");
}

app::Text Session::AnswerBox(std::string_view title) {
  HWND box = nullptr;
  WaitFor([&] { return (box = driver::FindMessageBox(program_.id(), title)) != nullptr; },
          "a box titled " + std::string(title));
  // 0xFFFF is the id of a standard message box's text control; when it is missing, the text
  // returned is empty.
  const HWND text = GetDlgItem(box, 0xFFFF);
  const app::Text shown = text != nullptr ? ToGbk(TextOf(text)) : app::Text();
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  // Waits until the box is gone, so the next search cannot find this same box again.
  WaitFor([&] { return !IsWindow(box); }, "the box to close");
  return shown;
}

void Session::EscAndExpectExitZero() {
  PostMessageW(list_, WM_KEYDOWN, VK_ESCAPE, 0);
  if (WaitForSingleObject(program_.process(), kPatienceMs) != WAIT_OBJECT_0) {
    Fail("the program did not end on Esc");
  }
  // Starts at 1, so a failed GetExitCodeProcess also counts as a failure.
  DWORD status = 1;
  GetExitCodeProcess(program_.process(), &status);
  if (status != 0) Fail("exit status " + std::to_string(status));
}

namespace {

// Thread procedure: lets go of a file that another program held for a moment.
DWORD WINAPI ReleaseAfterAMoment(void* file) {
  Sleep(600);
  CloseHandle(static_cast<HANDLE>(file));
  return 0;
}

}  // namespace

void LockScenario(Session& session, int row, const std::vector<std::wstring>& boxes,
                  const std::vector<HANDLE>& brief) {
  const Row region = RegionRow(row);
  Screenshot(session.shots(), L"main-window.bmp");
  session.ChooseFromMenuOfRow(row, 0, L"menu.bmp");
  ULONGLONG since = GetTickCount64();
  // The threads start right after the lock is chosen, so each 600 ms delay counts from that
  // moment.
  for (const HANDLE file : brief) CreateThread(nullptr, 0, ReleaseAfterAMoment, file, 0, nullptr);
  for (const std::wstring& expected : boxes) {
    const std::size_t at = expected.find(L'@');
    const std::wstring box = expected.substr(0, at);
    const bool ok = box.starts_with(L"ok:");
    const app::Text text = session.AnswerBox(ok ? texts::kLockSuccessTitle : texts::kErrorTitle);
    const double seconds = static_cast<double>(GetTickCount64() - since) / 1000.0;
    if (at != std::wstring::npos) {
      const double least = _wtof(expected.c_str() + at + 1);
      const double most = _wtof(expected.c_str() + expected.find(L'-', at) + 1);
      Say(ToGbk(box) + " after " + std::to_string(seconds) + " s");
      if (seconds < least || seconds > most) {
        Fail(ToGbk(box) + " came after " + std::to_string(seconds) + " s, not within " +
             std::to_string(least) + "-" + std::to_string(most) + " s");
      }
    }
    // Restarts the clock once a box is answered, since each window is measured from the previous
    // box's close.
    since = GetTickCount64();
    if (!ok) {
      if (text != texts::kLockFailure) Fail("an error box reads '" + text + "'");
      continue;
    }
    const app::Text name = ToGbk(box.substr(3));  // after "ok:"
    if (text != SuccessText(name, region)) {
      Fail("expected the success box of " + name + ", saw '" + text + "'");
    }
  }
  // No further box: the run has ended.
  Sleep(500);
  // Checks both titles after 500 ms of quiet; an extra box of either kind fails the run.
  for (const std::string_view title : {texts::kLockSuccessTitle, texts::kErrorTitle}) {
    if (driver::FindMessageBox(session.program().id(), title) != nullptr) Fail("one box too many");
  }
  session.EscAndExpectExitZero();
}

}  // namespace e2e
