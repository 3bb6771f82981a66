// Drives Quillmere.exe from outside, as a user would, under the same wineserver (or Windows):
// right-clicks through SendInput, reads the list through the target's memory, answers message
// boxes, reads the latency window's text and saves screenshots. Prints "FAIL: ..." and exits 1 at
// the first thing that is not as expected.
//
//   e2e_driver QUILLMERE.EXE SHOT_FOLDER lock HOME ROW [hold=FILE]... [brief=FILE]... BOX...
//     USERPROFILE is HOME; each hold=FILE is held open without sharing while the program runs, each
//     brief=FILE until 600 ms after the lock was chosen; the lock of ROW must show exactly the
//     BOXes in order: ok:ACCOUNT (成功 naming the account) or error (错误), either followed by
//     @MIN-MAX when the box must appear between MIN and MAX seconds after the one before it was
//     closed (the first: after the lock was chosen). The caller checks the files' bytes.
//   e2e_driver QUILLMERE.EXE SHOT_FOLDER refuse
//   e2e_driver QUILLMERE.EXE SHOT_FOLDER latency ROW
//   e2e_driver QUILLMERE.EXE SHOT_FOLDER about
//     chooses 关于 on row 1 and waits two seconds for what it starts; the caller checks what ran.
//   e2e_driver QUILLMERE.EXE SHOT_FOLDER keyboard HOME ACCOUNT
//     the lock from the keyboard alone (see KeyboardScenario).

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
#include "ui/win32/gbk_text.h"

namespace {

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

constexpr DWORD kPatienceMs = 30000;  // how long the driver waits for what it expects

// Waits until the condition holds; fails with what after the driver's patience is spent.
void WaitFor(const std::function<bool()>& condition, const std::string& what) {
  driver::WaitFor(condition, what, kPatienceMs, Fail);
}

struct Program {
  PROCESS_INFORMATION process = {};

  // Memory in the program for list-view requests that carry pointers.
  template <typename Request>
  void ListRequest(HWND list, UINT message, WPARAM wParam, Request& request,
                   wchar_t* text = nullptr, int textLength = 0) {
    const SIZE_T size = sizeof(Request) + sizeof(wchar_t) * static_cast<SIZE_T>(textLength);
    auto* remote = static_cast<char*>(
        VirtualAllocEx(process.hProcess, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    if (remote == nullptr) Fail("no memory in the program");
    if constexpr (std::is_same_v<Request, LVITEMW>) {
      request.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(Request));
    }
    WriteProcessMemory(process.hProcess, remote, &request, sizeof(Request), nullptr);
    SendMessageW(list, message, wParam, reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(process.hProcess, remote, &request, sizeof(Request), nullptr);
    if (text != nullptr) {
      ReadProcessMemory(process.hProcess, remote + sizeof(Request), text,
                        sizeof(wchar_t) * static_cast<SIZE_T>(textLength), nullptr);
    }
    VirtualFreeEx(process.hProcess, remote, 0, MEM_RELEASE);
  }

  std::wstring Cell(HWND list, int row, int column) {
    wchar_t text[256] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.cchTextMax = 256;
    ListRequest(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), item, text, 256);
    return text;
  }

  POINT RowCentre(HWND list, int row) {
    RECT rect = {};
    rect.left = LVIR_BOUNDS;
    ListRequest(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), rect);
    POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(list, &centre);
    return centre;
  }
};

void Launch(Program& program, const std::wstring& exe) {
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // Started from another folder: the program must make its own folder the working directory.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\",
                      &startup, &program.process)) {
    Fail("cannot start the program");
  }
}

// Saves the screen as a 24-bit BMP.
void Screenshot(const std::wstring& folder, const wchar_t* name) {
  driver::SaveScreenPart(driver::WholeScreen(), folder + L"\\" + name);
}

struct Row {
  app::Text code, location, host;
};

Row RegionRow(int index) {
  const app::TextArray lines = app::SplitText(regions::RegionTable, "\r\n");
  const app::TextArray fields = app::SplitText(lines.At(index + 1), "|");
  return {fields.At(1), fields.At(2), fields.At(3)};
}

// The text of the box that reports the account written with the row's code.
app::Text SuccessText(const app::Text& account, const Row& region) {
  return app::Join({texts::kLockSuccessHead, account, texts::kLockSuccessMiddle, region.location,
                    "(", region.code, ")"});
}

class Session {
 public:
  Session(const std::wstring& exe, const std::wstring& shots) : shots_(shots) {
    Launch(program_, exe);
    WaitFor([&] { return (main_ = FindQuillmereWindow(texts::kMainWindowTitle)) != nullptr; },
            "the main window");
    WaitFor([&] { return IsWindowVisible(main_) != FALSE; }, "the main window to show");
    list_ = FindWindowExW(main_, nullptr, L"SysListView32", nullptr);
    if (list_ == nullptr) Fail("no list in the main window");
    // The list shows every row's location as Chinese, whatever the code page.
    for (int row = 0; row < 12; ++row) {
      if (program_.Cell(list_, row, 1) != ToWide(RegionRow(row).location)) {
        Fail("row " + std::to_string(row) + " shows '" + ToGbk(program_.Cell(list_, row, 1)) + "'");
      }
    }
  }

  void ChooseFromMenuOfRow(int row, int entry, const wchar_t* shot) {
    WaitFor([&] { return GetForegroundWindow() == main_ && IsWindowEnabled(main_); },
            "the main window to take input");
    RightClickAt(program_.RowCentre(list_, row));
    HWND menu = nullptr;
    WaitFor([&] { return (menu = VisibleMenu()) != nullptr; }, "the pop-up menu");
    const int selected = static_cast<int>(
        SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (selected != row) Fail("the right-click did not select row " + std::to_string(row));
    Sleep(200);
    if (shot != nullptr) Screenshot(shots_, shot);
    // Entry -1 dismisses the menu.
    for (int i = 0; i <= entry; ++i) Key(VK_DOWN);
    Key(entry < 0 ? VK_ESCAPE : VK_RETURN);
    WaitFor([&] { return VisibleMenu() == nullptr; }, "the menu to close");
  }

  // A right-click below the last row: the list clears its selection and the menu still pops up.
  void RightClickBelowTheRowsAndDismiss() {
    RECT client = {};
    GetClientRect(list_, &client);
    POINT below = {client.right / 4, client.bottom - 4};
    ClientToScreen(list_, &below);
    RightClickAt(below);
    WaitFor([&] { return VisibleMenu() != nullptr; }, "the pop-up menu below the rows");
    const int selected = static_cast<int>(
        SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (selected != -1)
      Fail("a right-click where no row lies kept row " + std::to_string(selected));
    Key(VK_ESCAPE);
    WaitFor([&] { return VisibleMenu() == nullptr; }, "the menu to be dismissed");
  }

  // Waits for a box with the title, returns its text and closes it with OK.
  app::Text AnswerBox(std::string_view title) {
    HWND box = nullptr;
    WaitFor([&] { return (box = FindWindowW(L"#32770", ToWide(title).c_str())) != nullptr; },
            "a box titled " + std::string(title));
    const HWND text = GetDlgItem(box, 0xFFFF);
    const app::Text shown = text != nullptr ? ToGbk(TextOf(text)) : app::Text();
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitFor([&] { return !IsWindow(box); }, "the box to close");
    return shown;
  }

  void EscAndExpectExitZero() {
    PostMessageW(list_, WM_KEYDOWN, VK_ESCAPE, 0);
    if (WaitForSingleObject(program_.process.hProcess, kPatienceMs) != WAIT_OBJECT_0) {
      Fail("the program did not end on Esc");
    }
    DWORD status = 1;
    GetExitCodeProcess(program_.process.hProcess, &status);
    if (status != 0) Fail("exit status " + std::to_string(status));
  }

  Program& program() { return program_; }
  HWND main() const { return main_; }
  const std::wstring& shots() const { return shots_; }

 private:
  Program program_;
  std::wstring shots_;
  HWND main_ = nullptr;
  HWND list_ = nullptr;
};

// Thread procedure: lets go of a file that another program held for a moment.
DWORD WINAPI ReleaseAfterAMoment(void* file) {
  Sleep(600);
  CloseHandle(static_cast<HANDLE>(file));
  return 0;
}

void LockScenario(Session& session, int row, const std::vector<std::wstring>& boxes,
                  const std::vector<HANDLE>& brief) {
  const Row region = RegionRow(row);
  Screenshot(session.shots(), L"main-window.bmp");
  session.ChooseFromMenuOfRow(row, 0, L"menu.bmp");
  ULONGLONG since = GetTickCount64();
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
  for (const std::string_view title : {texts::kLockSuccessTitle, texts::kErrorTitle}) {
    if (FindWindowW(L"#32770", ToWide(title).c_str()) != nullptr) Fail("one box too many");
  }
  session.EscAndExpectExitZero();
}

void RefuseScenario(Session& session) {
  session.ChooseFromMenuOfRow(3, -1, nullptr);  // selects row 3, then dismisses the menu
  session.RightClickBelowTheRowsAndDismiss();
  session.ChooseFromMenuOfRow(0, 1, nullptr);
  if (session.AnswerBox(texts::kLoopbackRefusalTitle) != texts::kLoopbackRefusal) {
    Fail("wrong refusal text");
  }
  if (FindQuillmereWindow(texts::kLatencyWindowTitle) != nullptr) Fail("a latency window opened");
  session.EscAndExpectExitZero();
}

void AboutScenario(Session& session) {
  session.ChooseFromMenuOfRow(1, 2, nullptr);
  Sleep(2000);  // for what the entry starts to show itself
  session.EscAndExpectExitZero();
}

void LatencyScenario(Session& session, int row) {
  const Row region = RegionRow(row);
  session.ChooseFromMenuOfRow(row, 1, nullptr);
  HWND window = nullptr;
  WaitFor([&] { return (window = FindQuillmereWindow(texts::kLatencyWindowTitle)) != nullptr; },
          "the latency window");
  const HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
  if (edit == nullptr) Fail("no edit box in the latency window");
  if (IsWindowEnabled(session.main())) Fail("the main window takes input during the test");
  const app::Text line =
      app::Join({texts::kLatencyLineHead, region.location, texts::kLatencyLineMiddle});
  WaitFor([&] { return ToGbk(TextOf(edit)).starts_with(line); }, "the first reply");
  if (GetWindowLongPtrW(window, GWL_STYLE) & WS_SYSMENU) Fail("close box shown during the test");
  const app::Text summary =
      app::Join({texts::kSummaryHead, "10", texts::kSummaryMiddle, "10", texts::kSummaryTail});
  WaitFor([&] { return ToGbk(TextOf(edit)).ends_with(summary); }, "the summary");
  Sleep(200);
  Screenshot(session.shots(), L"latency-window.bmp");
  const app::TextArray lines = app::SplitText(ToGbk(TextOf(edit)), "\r\n");
  for (std::int32_t i = 1; i <= 10; ++i) {
    if (!lines.At(i).starts_with(line)) Fail("line " + std::to_string(i) + ": " + lines.At(i));
  }
  if (!(GetWindowLongPtrW(window, GWL_STYLE) & WS_SYSMENU)) Fail("no close box after the test");
  PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  WaitFor([&] { return !IsWindow(window); }, "Esc to close the latency window");
  WaitFor([&] { return IsWindowEnabled(session.main()) != FALSE; }, "the main window's input");
  session.EscAndExpectExitZero();
}

// Every command from the keyboard, without a click:
//   e2e_driver QUILLMERE.EXE SHOT_FOLDER keyboard HOME ACCOUNT
// USERPROFILE is HOME, which holds the one ACCOUNT. Home and Down select row 1 and the menu key
// opens the menu with its top-left corner at the row's bottom-left corner; Down and Enter choose
// the lock, and the account's success box follows. With the box closed the list has the keys
// again: Down selects row 2, and Shift+F10 does the same there. Esc then ends the program, which a
// menu mode left behind by Shift+F10 would eat. The caller checks the file's bytes.
void PressWithShift(WORD key) {
  INPUT input[4] = {};
  for (INPUT& event : input) event.type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[3].ki.wVk = VK_SHIFT;
  input[1].ki.wVk = input[2].ki.wVk = key;
  input[2].ki.dwFlags = input[3].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(4, input, sizeof(INPUT));
  Sleep(30);
}

void KeyboardScenario(Session& session, const std::wstring& account) {
  const HWND list = FindWindowExW(session.main(), nullptr, L"SysListView32", nullptr);
  const auto selected = [list] {
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  };
  struct Step {
    std::vector<WORD> select;
    bool shiftF10;  // or the menu key
    int row;
  };
  for (const Step& step : {Step{{VK_HOME, VK_DOWN}, false, 1}, Step{{VK_DOWN}, true, 2}}) {
    const std::string keyName = step.shiftF10 ? "Shift+F10" : "the menu key";
    WaitFor(
        [&] { return GetForegroundWindow() == session.main() && IsWindowEnabled(session.main()); },
        "the main window to take input");
    for (const WORD key : step.select) Key(key);
    WaitFor([&] { return selected() == step.row; },
            "row " + std::to_string(step.row) + " selected");
    if (step.shiftF10) {
      PressWithShift(VK_F10);
    } else {
      Key(VK_APPS);
    }
    HWND menu = nullptr;
    WaitFor([&] { return (menu = VisibleMenu()) != nullptr; }, "the menu from " + keyName);
    RECT place = {};
    GetWindowRect(menu, &place);
    RECT row = {};
    row.left = LVIR_BOUNDS;
    session.program().ListRequest(list, LVM_GETITEMRECT, static_cast<WPARAM>(step.row), row);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
    if (place.left != row.left || place.top != row.bottom) {
      Fail("the menu from " + keyName + " at (" + std::to_string(place.left) + ", " +
           std::to_string(place.top) + "), the row's bottom-left corner at (" +
           std::to_string(row.left) + ", " + std::to_string(row.bottom) + ")");
    }
    Sleep(200);
    Screenshot(session.shots(),
               step.shiftF10 ? L"keyboard-shift-f10.bmp" : L"keyboard-menu-key.bmp");
    Key(VK_DOWN);
    Key(VK_RETURN);
    WaitFor([&] { return VisibleMenu() == nullptr; }, "the menu to close");
    const Row region = RegionRow(step.row);
    const app::Text text = session.AnswerBox(texts::kLockSuccessTitle);
    if (text != SuccessText(ToGbk(account), region)) {
      Fail("after " + keyName + ", a box reads '" + text + "'");
    }
  }
  WaitFor([&] { return GetForegroundWindow() == session.main(); }, "the main window in front");
  Key(VK_ESCAPE);
  const HANDLE process = session.program().process.hProcess;
  DWORD status = 1;
  if (WaitForSingleObject(process, kPatienceMs) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &status) || status != 0) {
    Fail("Esc after the keys did not end the program with status 0");
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) Fail("usage: e2e_driver QUILLMERE.EXE SHOT_FOLDER SCENARIO [ARGUMENTS...]");
  const std::wstring scenario = argv[3];
  if (scenario == L"lock" && argc >= 6) {
    // The program finds the accounts through USERPROFILE, which it inherits from here.
    SetEnvironmentVariableW(L"USERPROFILE", argv[4]);
    std::vector<HANDLE> held;
    std::vector<HANDLE> brief;
    std::vector<std::wstring> boxes;
    for (int i = 6; i < argc; ++i) {
      const std::wstring argument = argv[i];
      const bool briefly = argument.starts_with(L"brief=");
      if (!briefly && !argument.starts_with(L"hold=")) {
        boxes.push_back(argument);
        continue;
      }
      // Another program that holds the file open and shares it with nobody.
      const HANDLE file =
          CreateFileW(argument.substr(argument.find(L'=') + 1).c_str(), GENERIC_READ, 0, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) Fail("cannot hold " + ToGbk(argument));
      (briefly ? brief : held).push_back(file);
    }
    Session session(argv[1], argv[2]);
    LockScenario(session, _wtoi(argv[5]), boxes, brief);
    for (const HANDLE file : held) CloseHandle(file);
  } else if (scenario == L"refuse") {
    Session session(argv[1], argv[2]);
    RefuseScenario(session);
  } else if (scenario == L"about") {
    Session session(argv[1], argv[2]);
    AboutScenario(session);
  } else if (scenario == L"latency" && argc >= 5) {
    Session session(argv[1], argv[2]);
    LatencyScenario(session, _wtoi(argv[4]));
  } else if (scenario == L"keyboard" && argc >= 6) {
    SetEnvironmentVariableW(L"USERPROFILE", argv[4]);
    Session session(argv[1], argv[2]);
    KeyboardScenario(session, argv[5]);
  } else {
    Fail("unknown scenario");
  }
  Say("PASS at code page " + std::to_string(GetACP()));
  return 0;
}
