/*
 * Builds the ordered list of checks the self-test runs, and decides for each one whether this
 * machine and these options allow it. Checks turns the paths in the options into two kinds of run.
 * GoogleTest runs take at most one --gtest_filter argument. Driver runs take the program under
 * test and the screenshot folder first, then the scenario words. The same win32_tests.exe appears
 * several times, with filters that split its tests between entries, so each restricted group gets
 * a verdict of its own. WhyNotHere compares a check's need bits with the options and the state of
 * the link fixture, and Options::Selects filters checks by name prefix.
 */
#include "tests/selftest/checks.h"

namespace selftest {

namespace {

// The tests that end a process expect the Linux status 255 for -1, which Windows reports as
// 0xFFFFFFFF: they run on Linux only.
constexpr wchar_t kLinuxOnly[] =
    L"--gtest_filter=-TextArrayDeathTest.*:ProgramTest.FatalError*:"
    L"RegionListTest.MalformedTablesEndTheProgram";
// The checks that only some file systems can make, each a check of its own so that the report
// shows where they ran.
constexpr wchar_t kCreationTime[] = L"FileSystemWin32Test.KeepsTheCreationTime";
constexpr wchar_t kAccessRules[] = L"FileSystemWin32Test.KeepsTheFilesOwnAccessRules";
// The trailing * matches every test whose name starts so. The SessionUserTest entries below
// include or exclude this whole group by the same pattern.
constexpr wchar_t kNoLink[] = L"SessionUserTest.TheLockFollowsNoLink*";

// The touches text for the lock scenarios, shown before the colon in the skip reason that
// WhyNotHere gives without --throwaway-machine.
constexpr char kWritesTheUsersSettings[] =
    "Quillmere.exe writes the game's settings in the signed-in user's real Documents too";

// A leading - in pattern makes GoogleTest run everything except the matches, and : separates
// patterns.
std::wstring Filter(const std::wstring& pattern) { return L"--gtest_filter=" + pattern; }

}  // namespace

bool Options::Selects(std::string_view name) const {
  // Without --only, every check is selected.
  if (only.empty()) return true;
  for (const std::string& prefix : only) {
    // A prefix match, compared byte for byte in UTF-8 and case-sensitive: --only "file layer"
    // selects both file-layer checks.
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<Check> Checks(const Options& options) {
  const std::wstring& exe = options.quillmere;
  const std::wstring& shots = options.shots;
  // An empty filter adds no argument, so the program runs all its tests. The true given to Check
  // makes Run read the output as GoogleTest's.
  const auto googleTest = [](std::string name, std::wstring program, std::wstring filter,
                             unsigned needs = 0, std::string touches = {},
                             unsigned timeoutSeconds = 300) {
    std::vector<std::wstring> arguments;
    if (!filter.empty()) arguments.push_back(std::move(filter));
    return Check{std::move(name), std::move(program), std::move(arguments), true,
                 needs,           std::move(touches), timeoutSeconds};
  };
  // Captures exe and shots by reference, which is sound only while Checks runs. Every driver gets
  // the same 120-second limit.
  const auto driver = [&](std::string name, std::vector<std::wstring> scenario, unsigned needs = 0,
                          std::string touches = {}) {
    std::vector<std::wstring> arguments = {exe, shots};
    arguments.insert(arguments.end(), scenario.begin(), scenario.end());
    return Check{std::move(name),
                 L"e2e_driver.exe",
                 std::move(arguments),
                 false,
                 needs,
                 std::move(touches),
                 120};
  };
  constexpr char kProfileList[] = "adds a test user to the machine's profile list";
  // The row of the longest location, 美国加利福尼亚, shows whether the text fits its column.
  constexpr wchar_t kLongestRow[] = L"4";
  // The order here is the run order, and Run names each check's temp and output files by its
  // position. The first win32_tests.exe entry excludes the creation-time test, the access-rule
  // test and every SessionUserTest test, so that each runs only under its own entry below.
  return {
      googleTest("unit tests", L"unit_tests.exe", kLinuxOnly),
      googleTest("scenario tests", L"scenario_tests.exe", kLinuxOnly),
      googleTest(
          "Win32 toolkit and file layer", L"win32_tests.exe",
          Filter(std::wstring(L"-") + kCreationTime + L":" + kAccessRules + L":SessionUserTest.*")),
      googleTest("file layer: the creation time kept", L"win32_tests.exe", Filter(kCreationTime)),
      googleTest("file layer: the file's own access rules kept", L"win32_tests.exe",
                 Filter(kAccessRules)),
      googleTest("signed-in user's folders when elevated as another account", L"win32_tests.exe",
                 Filter(std::wstring(L"SessionUserTest.*:-") + kNoLink), kThrowaway, kProfileList),
      googleTest("signed-in user's folders: no link followed", L"win32_tests.exe", Filter(kNoLink),
                 kThrowaway | kLinks, kProfileList),
      googleTest("writer killed 200 times", L"kill_test.exe", {}, 0, {}, 400),
      googleTest("toolkit contract", L"contract_tests.exe", {}),
      googleTest("toolkit display scaling", L"display_scaling_tests.exe", {}),
      driver("Quillmere.exe: lock, accounts of every kind", {L"lock-accounts"}, kThrowaway,
             kWritesTheUsersSettings),
      driver("Quillmere.exe: lock, Documents moved", {L"lock-moved-documents"}, kThrowaway,
             kWritesTheUsersSettings),
      driver("Quillmere.exe: lock, Documents behind a link", {L"lock-linked-documents"},
             kThrowaway | kLinks, kWritesTheUsersSettings),
      driver("Quillmere.exe: lock from the keyboard", {L"keyboard"}, kThrowaway,
             kWritesTheUsersSettings),
      driver("Quillmere.exe: loop-back row refused", {L"refuse"}),
      driver("Quillmere.exe: about, with an explorer.exe planted beside it",
             {L"about", options.tests + L"\\planted_program.exe"}, kThrowaway,
             "starts the system's explorer.exe with the home page"),
      driver("Quillmere.exe: latency test", {L"latency", L"6"}, kBeacon),
      Check{"Quillmere.exe: display scaling at " + std::to_string(options.dpi) + " DPI",
            L"dpi_driver.exe",
            {exe, shots, std::to_wstring(options.dpi), kLongestRow,
             options.beacon ? L"with-latency-test" : L"menu-only"},
            false,
            0,
            {},
            120},
  };
}

// The needs are tested in a fixed order, so the first unmet one gives the reason. For needs =
// kThrowaway | kLinks without --throwaway-machine, the result is "<touches>: runs only with
// --throwaway-machine", whatever noLinks holds.
std::string WhyNotHere(const Check& check, const Options& options, std::string_view noLinks) {
  if ((check.needs & kThrowaway) != 0 && !options.throwaway) {
    return check.touches + ": runs only with --throwaway-machine";
  }
  if ((check.needs & kBeacon) != 0 && !options.beacon) {
    return "sends probes: runs only where a test harness has the data centres' names lead to a "
           "beacon stand-in";
  }
  // A kLinks check is skipped with the fixture's own failure text, which MakeLinkFixture writes
  // when the system makes no links.
  if ((check.needs & kLinks) != 0 && !noLinks.empty()) return std::string(noLinks);
  // Empty means the check may run.
  return {};
}

}  // namespace selftest
