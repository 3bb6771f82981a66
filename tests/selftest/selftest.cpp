// selftest.exe: runs every Windows test of Quillmere from the bundle it came in, on Windows 10/11
// or under Wine, and writes what it found to selftest-report.txt beside itself.
//
//   selftest.exe [--throwaway-machine] [--with-beacon] [--only NAME]... [--shots FOLDER] [--list]
//
//   --throwaway-machine  also the scenarios that change what belongs to the signed-in user or to
//                        the machine (Quillmere.exe's lock visits the user's real Documents):
//                        only on a machine that is thrown away afterwards (a CI runner, a VM)
//   --with-beacon        the data centres' names lead to a beacon stand-in, so the scenarios that
//                        send probes may run (a test harness arranges that; never the internet)
//   --only NAME          only the checks whose names start with NAME (repeatable)
//   --shots FOLDER       keeps the scenarios' screenshots there
//   --list               prints the checks' names and ends
//
// Prints a line per check and the count of each verdict last; exits 0 only when nothing failed.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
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
    "usage: selftest.exe [--throwaway-machine] [--with-beacon] [--only NAME]... "
    "[--shots FOLDER] [--list]\n";

std::string Utf8(const std::wstring& wide) {
  return app::TextToUtf8(app::TextFromWide(wide)).value_or("?");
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

// Removes the folder with everything in it, read-only files and links included (a link goes, not
// what it leads to).
void RemoveFolder(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(folder, error);
}

std::string LocalTime() {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  char text[32] = {};
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute);
  return text;
}

// True when this program has its console to itself (started from Explorer, or elevated into a
// console of its own), which closes with it: it then waits, so that the lines can be read.
bool OwnsItsConsole() {
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

struct Result {
  const Check* check;
  Outcome outcome;
  double seconds = 0;
  std::string output;
};

void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  selftest::Options options;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if (argument == L"--throwaway-machine") {
      options.throwaway = true;
    } else if (argument == L"--with-beacon") {
      options.beacon = true;
    } else if (argument == L"--only" && i + 1 < argc) {
      options.only.push_back(Utf8(argv[++i]));
    } else if (argument == L"--shots" && i + 1 < argc) {
      options.shots = argv[++i];
    } else if (argument == L"--list") {
      list = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  const fs::path own = OwnFolder();
  const selftest::Machine machine = selftest::ReadMachine();
  options.quillmere = (own / L"Quillmere.exe").wstring();
  options.tests = (own / L"tests").wstring();
  options.dpi = machine.dpi;
  if (list) {
    for (const Check& check : selftest::Checks(options)) Print(check.name + "\n");
    return 0;
  }

  const fs::path work = MakeWorkFolder();
  if (work.empty()) {
    Print("cannot make a folder in the temporary folder\n");
    return 1;
  }
  if (options.shots.empty()) options.shots = (work / L"shots").wstring();
  CreateDirectoryW(options.shots.c_str(), nullptr);
  const std::vector<Check> checks = selftest::Checks(options);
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
  Print("Quillmere self-test " QUILLMERE_VERSION ": " + std::to_string(checks.size()) +
        " checks, " + machine.windows +
        (machine.wine.empty() ? "" : " (Wine " + machine.wine + ")") + "\n");
  std::vector<Result> results;
  int counts[3] = {};
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const Check& check = checks[i];
    if (!options.Selects(check.name)) continue;
    Result result{&check, {}, 0, {}};
    Print(check.name + ": ");
    if (const std::string why = selftest::WhyNotHere(check, options, noLinks); !why.empty()) {
      result.outcome = {Verdict::kSkipped, why};
    } else {
      // Each program gets a temporary folder of its own, inside ours.
      const fs::path temp = work / (L"check-" + std::to_wstring(i + 1));
      CreateDirectoryW(temp.c_str(), nullptr);
      SetEnvironmentVariableW(L"TEMP", temp.c_str());
      SetEnvironmentVariableW(L"TMP", temp.c_str());
      const selftest::ChildRun run = selftest::RunChild(
          (fs::path(options.tests) / check.program).wstring(), check.arguments,
          (work / (L"output-" + std::to_wstring(i + 1) + L".txt")).wstring(), check.timeoutSeconds);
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
    }
    Print(selftest::VerdictText(result.outcome) + "\n");
    ++counts[static_cast<int>(result.outcome.verdict)];
    results.push_back(std::move(result));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RemoveFolder(work);

  const int passed = counts[static_cast<int>(Verdict::kPassed)];
  const int failed = counts[static_cast<int>(Verdict::kFailed)];
  const int skipped = counts[static_cast<int>(Verdict::kSkipped)];
  const std::string summary = selftest::SummaryLine(passed, failed, skipped);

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
  Print(out ? "The report is in " + Utf8(reportPath.wstring()) + "\n"
            : "Cannot write " + Utf8(reportPath.wstring()) + "\n");
  Print(summary + "\n");
  if (OwnsItsConsole()) {
    Print("Press Enter to close this window.\n");
    std::getchar();
  }
  return failed == 0 ? 0 : 1;
}
