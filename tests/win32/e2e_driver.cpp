// Drives Quillmere.exe from outside, as a user would, under the same wineserver (or on Windows):
// right-clicks and keys through SendInput, the list read through the program's memory, message
// boxes answered, the latency window's text read, screenshots saved. Prints "FAIL: ..." and exits 1
// at the first thing that is not as expected; "SKIP: ..." and exit status 77 where a scenario
// cannot run.
//
//   e2e_driver QUILLMERE.EXE SHOT_FOLDER SCENARIO [ARGUMENTS...]
//
//   lock-accounts, lock-moved-documents, lock-linked-documents, keyboard
//       the lock, on settings files that the scenario makes in the temporary folder and checks
//       byte for byte afterwards (e2e_lock_scenarios.cpp)
//   refuse
//       the loop-back row's latency test is refused; a right-click below the rows selects none
//   about PLANTED.EXE
//       关于 chosen in a copy of the program with PLANTED.EXE beside it as explorer.exe: the
//       system's explorer.exe is started, never the planted one. On Windows it is ended as it
//       starts, so that no browser opens; where QUILLMERE_BROWSER_RECORD names the file that a
//       harness's stand-in browser writes (Wine), it runs, and the home page must reach that file
//   latency ROW
//       the latency test of the row, against a beacon stand-in that the data centres' names lead
//       to: ten replies and the summary

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/texts.h"
#include "regions/main_window.h"
#include "tests/win32/driver_support.h"
#include "tests/win32/e2e_session.h"
#include "ui/win32/dpi.h"
#include "ui/win32/gbk_text.h"

namespace {

namespace fs = std::filesystem;
namespace texts = app::texts;
using driver::Fail;
using driver::FindQuillmereWindow;
using driver::Say;
using driver::TextOf;
using e2e::Session;
using e2e::WaitFor;
using ui::win32::ToGbk;
using ui::win32::ToWide;

void RefuseScenario(const std::wstring& exe, const std::wstring& shots) {
  Session session(exe, shots);
  session.ChooseFromMenuOfRow(3, -1, nullptr);  // selects row 3, then dismisses the menu
  session.RightClickBelowTheRowsAndDismiss();
  session.ChooseFromMenuOfRow(0, 1, nullptr);
  if (session.AnswerBox(texts::kLoopbackRefusalTitle) != texts::kLoopbackRefusal) {
    Fail("wrong refusal text");
  }
  if (FindQuillmereWindow(session.program().id(), texts::kLatencyWindowTitle) != nullptr) {
    Fail("a latency window opened");
  }
  session.EscAndExpectExitZero();
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The long form of an existing path: a temporary folder may be named in its short form
// (C:\Users\RUNNER~1\...), while Windows names a running program's image in the long one.
std::wstring LongPath(const std::wstring& path) {
  std::wstring full(32768, L'\0');
  const DWORD length = GetLongPathNameW(path.c_str(), full.data(), static_cast<DWORD>(full.size()));
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

// Watches every process started in a job of its own, from before the program starts them: each
// one's image is noted, and one that must not run (the system's explorer.exe where nothing may
// open a browser) is ended the moment it is reported, before it can do anything.
class ProcessWatch {
 public:
  explicit ProcessWatch(std::function<bool(const std::wstring&)> mustNotRun)
      : mustNotRun_(std::move(mustNotRun)) {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT watch = {job_, port_};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ == nullptr || port_ == nullptr ||
        !SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &watch,
                                 sizeof(watch)) ||
        !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits,
                                 sizeof(limits))) {
      Fail("cannot watch what the program starts");
    }
    thread_ = std::thread([this] { Watch(); });
  }
  ~ProcessWatch() {
    PostQueuedCompletionStatus(port_, 0, kStop, nullptr);
    thread_.join();
    CloseHandle(job_);
    CloseHandle(port_);
  }
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  HANDLE job() const { return job_; }

  // The images of the processes started so far.
  std::vector<std::wstring> Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  static constexpr ULONG_PTR kStop = 1;

  void Watch() {
    for (;;) {
      DWORD message = 0;
      ULONG_PTR key = 0;
      OVERLAPPED* data = nullptr;
      if (!GetQueuedCompletionStatus(port_, &message, &key, &data, INFINITE) || key == kStop) {
        return;
      }
      if (message != JOB_OBJECT_MSG_NEW_PROCESS) continue;
      const auto id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
      const HANDLE process =
          OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
      if (process == nullptr) continue;
      std::wstring image;
      // Wine names a new process's image a moment after it reports it.
      for (int tries = 0; tries < 50; ++tries) {
        wchar_t path[MAX_PATH] = {};
        DWORD length = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, path, &length)) {
          image.assign(path, length);
          break;
        }
        Sleep(10);
      }
      if (mustNotRun_(image)) TerminateProcess(process, 0);
      CloseHandle(process);
      std::lock_guard<std::mutex> lock(mutex_);
      started_.push_back(image);
    }
  }

  std::function<bool(const std::wstring&)> mustNotRun_;
  HANDLE job_ = CreateJobObjectW(nullptr, nullptr);
  HANDLE port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  std::mutex mutex_;
  std::vector<std::wstring> started_;
  std::thread thread_;
};

void AboutScenario(const std::wstring& exe, const std::wstring& shots,
                   const std::wstring& planted) {
  const fs::path folder = fs::temp_directory_path() / L"e2e-about";
  std::error_code error;
  fs::create_directories(folder, error);
  const std::wstring copy = LongPath(folder.wstring()) + L"\\Quillmere.exe";
  const std::wstring plantedCopy = LongPath(folder.wstring()) + L"\\explorer.exe";
  if (!CopyFileW(exe.c_str(), copy.c_str(), FALSE) ||
      !CopyFileW(planted.c_str(), plantedCopy.c_str(), FALSE)) {
    Fail("cannot copy the programs to " + ToGbk(folder.wstring()));
  }
  // Windows keeps it in its own folder; Wine's stands in its system folder too, and runs from
  // there.
  wchar_t windows[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  const auto isSystemExplorer = [&](const std::wstring& image) {
    return SamePath(image, std::wstring(windows) + L"\\explorer.exe") ||
           SamePath(image, std::wstring(system) + L"\\explorer.exe");
  };
  wchar_t record[MAX_PATH] = {};
  const bool recorded = GetEnvironmentVariableW(L"QUILLMERE_BROWSER_RECORD", record, MAX_PATH) != 0;

  // The tests send nothing beyond this machine: where no stand-in browser records what it is
  // given, the system's explorer.exe is ended as it starts, before it can open one.
  ProcessWatch watch(
      [&](const std::wstring& image) { return !recorded && isSystemExplorer(image); });
  Session session(copy, shots, watch.job());
  session.ChooseFromMenuOfRow(1, 2, nullptr);
  Sleep(2000);  // for what the entry starts to show itself
  if (fs::exists(folder / L"ran.txt")) Fail("the planted explorer.exe ran");
  bool systemStarted = false;
  for (const std::wstring& image : watch.Started()) {
    Say("started: " + ToGbk(image));
    if (SamePath(image, plantedCopy)) Fail("the planted explorer.exe was started");
    systemStarted = systemStarted || isSystemExplorer(image);
  }
  if (!systemStarted) Fail("the system's explorer.exe was not started");
  if (recorded) {
    const std::string page(regions::kHomePage);
    WaitFor(
        [&] {
          std::ifstream in(record, std::ios::binary);
          const std::string seen((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
          return seen.find(page) != std::string::npos;
        },
        "the browser to be given " + page);
  }
  session.EscAndExpectExitZero();
}

void LatencyScenario(const std::wstring& exe, const std::wstring& shots, int row) {
  Session session(exe, shots);
  const e2e::Row region = e2e::RegionRow(row);
  session.ChooseFromMenuOfRow(row, 1, nullptr);
  HWND window = nullptr;
  WaitFor(
      [&] {
        return (window = FindQuillmereWindow(session.program().id(), texts::kLatencyWindowTitle)) !=
               nullptr;
      },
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
  e2e::Screenshot(shots, L"latency-window.bmp");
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) Fail("usage: e2e_driver QUILLMERE.EXE SHOT_FOLDER SCENARIO [ARGUMENTS...]");
  // Places in the program's pixels: the list's rectangles, the pointer, the menu's corner.
  ui::win32::MakeDpiAware();
  const std::wstring exe = argv[1];
  const std::wstring shots = argv[2];
  const std::wstring scenario = argv[3];
  if (scenario == L"lock-accounts") {
    e2e::LockAccountsScenario(exe, shots);
  } else if (scenario == L"lock-moved-documents") {
    e2e::LockMovedDocumentsScenario(exe, shots);
  } else if (scenario == L"lock-linked-documents") {
    e2e::LockLinkedDocumentsScenario(exe, shots);
  } else if (scenario == L"keyboard") {
    e2e::KeyboardScenario(exe, shots);
  } else if (scenario == L"refuse") {
    RefuseScenario(exe, shots);
  } else if (scenario == L"about" && argc >= 5) {
    AboutScenario(exe, shots, argv[4]);
  } else if (scenario == L"latency" && argc >= 5) {
    LatencyScenario(exe, shots, _wtoi(argv[4]));
  } else {
    Fail("unknown scenario");
  }
  Say("PASS at code page " + std::to_string(GetACP()));
  return 0;
}
