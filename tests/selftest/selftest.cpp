// selftest.exe: runs every Windows test of Quillmere from the bundle it came in, on Windows 10/11
// or under Wine, and writes what it found to selftest-report.txt beside itself.
//
//   selftest.exe [--throwaway-machine] [--only NAME]... [--shots FOLDER] [--list]
//
//   --throwaway-machine  also the checks that change what belongs to the signed-in user or to the
//                        machine (Quillmere.exe's lock visits the user's real Documents): only on
//                        a machine that is thrown away afterwards (a CI runner, a virtual machine)
//   --only NAME          only the checks whose names start with NAME (repeatable)
//   --shots FOLDER       keeps the scenarios' screenshots there
//   --list               prints the checks' names and ends
//
// The checks that send probes run only where a test harness has made the data centres' names lead
// to a beacon stand-in and says so in QUILLMERE_SELFTEST_BEACON=1 (tests/win32/wine_selftest.sh
// does, under Wine): never towards the real data centres.
//
// Prints a line per check and the count of each verdict last; exits 0 only when nothing failed.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/gb18030.h"
#include "tests/selftest/checks.h"
#include "tests/selftest/child_process.h"
#include "tests/selftest/link_fixture.h"
#include "tests/selftest/machine.h"
#include "tests/selftest/outcome.h"
#include "tests/selftest/report.h"

namespace {

namespace fs = std::filesystem;
using selftest::Check;
using selftest::Outcome;
using selftest::Verdict;

constexpr char kUsage[] =
    "usage: selftest.exe [--throwaway-machine] [--only NAME]... [--shots FOLDER] [--list]\n";

std::string Utf8(const std::wstring& wide) {
  return app::TextToUtf8(app::TextFromWide(wide)).value_or("?");
}

// Writes UTF-8 text: as characters to a console, whatever its code page; as bytes elsewhere.
void Print(const std::string& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::u16string utf16 =
        app::TextToUtf16(app::TextFromUtf8(text).value_or(std::string(text.size(), '?')));
    DWORD written = 0;
    WriteConsoleW(out, utf16.data(), static_cast<DWORD>(utf16.size()), &written, nullptr);
    return;
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

fs::path OwnFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return fs::path(path).parent_path();
}

// A new folder of ours in the temporary folder.
fs::path MakeWorkFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  for (unsigned attempt = 0;; ++attempt) {
    const fs::path folder =
        fs::path(temp) / (L"quillmere-selftest-" + std::to_wstring(GetCurrentProcessId()) +
                          (attempt == 0 ? L"" : L"-" + std::to_wstring(attempt)));
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return fs::path();
  }
}

// Removes the folder with everything in it, read-only files included. A link or junction inside
// goes itself, and what it leads to stays (this compiler's std::filesystem follows links on
// Windows, so it is not used here).
void RemoveFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW entry = {};
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const DWORD attributes = entry.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveDirectoryW(path.c_str());
        } else {
          DeleteFileW(path.c_str());
        }
      } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveFolder(path);
      } else {
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
          SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

std::string LocalTime() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  char text[32] = {};
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute);
  return text;
}

// True when this program has a console window to itself (started from Explorer, or elevated into a
// console of its own), which closes with it: it then waits for Enter, so that the lines can be
// read. Not when its input or output is redirected, as in CI or the Task Scheduler.
bool OwnsItsConsole() {
  DWORD processes[2] = {};
  DWORD mode = 0;
  return GetConsoleProcessList(processes, 2) == 1 &&
         GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

// The signed-in user's shell Documents folder (User Shell Folders, Personal), which the lock
// scenarios redirect: put back after each of them, however it ended.
class ShellDocumentsKept {
 public:
  ShellDocumentsKept() {
    DWORD bytes = 0;
    existed_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"Personal", RRF_RT_ANY | RRF_NOEXPAND, &type_,
                            nullptr, &bytes) == ERROR_SUCCESS;
    if (!existed_) return;
    data_.resize(bytes);
    existed_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"Personal", RRF_RT_ANY | RRF_NOEXPAND, &type_,
                            data_.data(), &bytes) == ERROR_SUCCESS;
    data_.resize(bytes);
  }
  ~ShellDocumentsKept() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (existed_) {
      RegSetValueExW(key, L"Personal", 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
    } else {
      RegDeleteValueW(key, L"Personal");
    }
    RegCloseKey(key);
  }
  ShellDocumentsKept(const ShellDocumentsKept&) = delete;
  ShellDocumentsKept& operator=(const ShellDocumentsKept&) = delete;

 private:
  static constexpr wchar_t kKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  bool existed_ = false;
  DWORD type_ = REG_EXPAND_SZ;
  std::vector<BYTE> data_;
};

struct Result {
  const Check* check;
  Outcome outcome;
  double seconds = 0;
  std::string output;
};

// Runs one check in a temporary folder of its own inside work.
Result Run(const Check& check, const selftest::Options& options, const fs::path& work,
           std::size_t index) {
  Result result{&check, {}, 0, {}};
  const fs::path temp = work / (L"check-" + std::to_wstring(index));
  CreateDirectoryW(temp.c_str(), nullptr);
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  std::unique_ptr<ShellDocumentsKept> kept;
  if ((check.needs & selftest::kThrowaway) != 0) kept = std::make_unique<ShellDocumentsKept>();
  const selftest::ChildRun run = selftest::RunChild(
      (fs::path(options.tests) / check.program).wstring(), check.arguments,
      (work / (L"output-" + std::to_wstring(index) + L".txt")).wstring(), check.timeoutSeconds);
  result.seconds = run.seconds;
  result.output = run.output;
  if (!run.started) {
    result.outcome = {Verdict::kFailed, run.output};
  } else if (run.timedOut) {
    result.outcome = {Verdict::kFailed,
                      "did not end within " + std::to_string(check.timeoutSeconds) + " s"};
  } else {
    result.outcome = check.googleTest ? selftest::GoogleTestOutcome(run.exitStatus, run.output)
                                      : selftest::DriverOutcome(run.exitStatus, run.output);
  }
  return result;
}

int Finish(int status) {
  if (OwnsItsConsole()) {
    Print("Press Enter to close this window.\n");
    std::getchar();
  }
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // A test program that crashes ends at once, without a dialog that waits for somebody.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  selftest::Options options;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if (argument == L"--throwaway-machine") {
      options.throwaway = true;
    } else if (argument == L"--only" && i + 1 < argc) {
      options.only.push_back(Utf8(argv[++i]));
    } else if (argument == L"--shots" && i + 1 < argc) {
      options.shots = argv[++i];
    } else if (argument == L"--list") {
      list = true;
    } else {
      Print(kUsage);
      return 2;
    }
  }
  wchar_t beacon[8] = {};
  options.beacon = GetEnvironmentVariableW(L"QUILLMERE_SELFTEST_BEACON", beacon, 8) != 0 &&
                   std::wstring(beacon) == L"1";

  const fs::path own = OwnFolder();
  const selftest::Machine machine = selftest::ReadMachine();
  options.quillmere = (own / L"Quillmere.exe").wstring();
  options.tests = (own / L"tests").wstring();
  options.dpi = machine.dpi;
  if (list) {
    for (const Check& check : selftest::Checks(options)) Print(check.name + "\n");
    return 0;
  }
  if (GetFileAttributesW(options.quillmere.c_str()) == INVALID_FILE_ATTRIBUTES ||
      GetFileAttributesW((own / L"tests" / L"unit_tests.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
    Print(
        "Quillmere.exe or the tests folder is missing beside selftest.exe: unpack the whole zip "
        "into a folder first, then run selftest.exe there.\n");
    return Finish(2);
  }

  const fs::path work = MakeWorkFolder();
  if (work.empty()) {
    Print("Cannot make a folder in the temporary folder.\n");
    return Finish(1);
  }
  if (options.shots.empty()) options.shots = (work / L"shots").wstring();
  CreateDirectoryW(options.shots.c_str(), nullptr);
  const std::vector<Check> checks = selftest::Checks(options);
  std::size_t selected = 0;
  for (const Check& check : checks) selected += options.Selects(check.name) ? 1 : 0;
  if (selected == 0) {
    RemoveFolder(work.wstring());
    Print("No check's name starts so; selftest.exe --list names them.\n");
    return Finish(2);
  }
  SetEnvironmentVariableW(L"QUILLMERE_THROWAWAY_MACHINE", options.throwaway ? L"1" : nullptr);
  // The links: those a harness made (under Wine), or ours.
  std::string noLinks;
  wchar_t given[MAX_PATH] = {};
  if (GetEnvironmentVariableW(selftest::kLinkFixtureVariable, given, MAX_PATH) == 0) {
    const fs::path links = work / L"links";
    if (selftest::MakeLinkFixture(links.wstring(), noLinks)) {
      SetEnvironmentVariableW(selftest::kLinkFixtureVariable, links.c_str());
    }
  }

  const auto started = std::chrono::steady_clock::now();
  Print("Quillmere self-test " QUILLMERE_VERSION " on " + machine.windows +
        (machine.wine.empty() ? "" : " (Wine " + machine.wine + ")") + ": " +
        std::to_string(selected) +
        " checks. Windows of Quillmere open and close meanwhile: leave the mouse and the keyboard "
        "alone until the end.\n");
  std::vector<Result> results;
  int counts[3] = {};
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Check& check = checks[i];
    if (!options.Selects(check.name)) continue;
    Print(check.name + ": ");
    Result result{&check, {}, 0, {}};
    if (const std::string why = selftest::WhyNotHere(check, options, noLinks); !why.empty()) {
      result.outcome = {Verdict::kSkipped, why};
    } else {
      result = Run(check, options, work, i + 1);
    }
    Print(selftest::VerdictText(result.outcome) + "\n");
    ++counts[static_cast<int>(result.outcome.verdict)];
    results.push_back(std::move(result));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RemoveFolder(work.wstring());

  selftest::Report report;
  report.machine = machine;
  report.options = options;
  report.date = LocalTime();
  report.seconds = seconds;
  for (const Result& result : results) {
    Outcome outcome = result.outcome;
    outcome.why = selftest::OutputAsUtf8(outcome.why);
    report.entries.push_back(
        {result.check->name, outcome, result.seconds, selftest::OutputAsUtf8(result.output)});
  }
  const fs::path reportPath = own / L"selftest-report.txt";
  std::ofstream out(reportPath, std::ios::binary);
  out << selftest::ReportText(report);
  out.close();
  const int failed = counts[static_cast<int>(Verdict::kFailed)];
  Print(out ? "The report is in " + Utf8(reportPath.wstring()) + "\n"
            : "Cannot write " + Utf8(reportPath.wstring()) + "\n");
  Print(selftest::SummaryLine(counts[static_cast<int>(Verdict::kPassed)], failed,
                              counts[static_cast<int>(Verdict::kSkipped)]) +
        "\n");
  return Finish(failed == 0 && out ? 0 : 1);
}
