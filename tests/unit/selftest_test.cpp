// What selftest.exe makes of its test programs' runs, which checks it lets run where, and its
// report: plain text, tested here with the other unit tests.

#include <gtest/gtest.h>

#include <string>

#include "tests/selftest/checks.h"
#include "tests/selftest/outcome.h"
#include "tests/selftest/report.h"

namespace {

using selftest::Outcome;
using selftest::Verdict;

constexpr char kPassed[] =
    "[==========] 3 tests from 1 test suite ran. (5 ms total)\n"
    "[  PASSED  ] 3 tests.\n";
constexpr char kFailed[] =
    "[  FAILED  ] LockTest.WritesEveryAccount (3 ms)\n"
    "[==========] 2 tests from 1 test suite ran. (5 ms total)\n"
    "[  PASSED  ] 1 test.\n"
    "[  FAILED  ] 1 test, listed below:\n"
    "[  FAILED  ] LockTest.WritesEveryAccount\n";
constexpr char kAllSkipped[] =
    "[ RUN      ] FileSystemWin32Test.KeepsTheCreationTime\r\n"
    "Z:\\src\\file_system_win32_test.cpp:396: Skipped\r\n"
    "this file system does not keep a creation time that is set\r\n"
    "\r\n"
    "[  SKIPPED ] FileSystemWin32Test.KeepsTheCreationTime (1 ms)\r\n"
    "[==========] 1 test from 1 test suite ran. (1 ms total)\r\n"
    "[  PASSED  ] 0 tests.\r\n"
    "[  SKIPPED ] 1 test, listed below:\r\n"
    "[  SKIPPED ] FileSystemWin32Test.KeepsTheCreationTime\r\n";
constexpr char kSomeSkipped[] =
    "[  SKIPPED ] SessionUser.TheSameUserAddsNothing (0 ms)\n"
    "[  PASSED  ] 4 tests.\n"
    "[  SKIPPED ] 1 test, listed below:\n";
constexpr char kNoneRan[] =
    "[==========] 0 tests from 0 test suites ran. (0 ms total)\n"
    "[  PASSED  ] 0 tests.\n";

TEST(SelfTestOutcome, OfAGoogleTestProgram) {
  struct Case {
    const char* name;
    unsigned long status;
    const char* output;
    Verdict verdict;
    const char* why;
  };
  const Case cases[] = {
      {"all passed", 0, kPassed, Verdict::kPassed, ""},
      {"one failed", 1, kFailed, Verdict::kFailed, "LockTest.WritesEveryAccount (3 ms)"},
      {"crashed before a summary", 0xC0000005, "[ RUN      ] A.B\n", Verdict::kFailed,
       "exit status 0xC0000005"},
      {"every test skipped itself", 0, kAllSkipped, Verdict::kSkipped,
       "this file system does not keep a creation time that is set"},
      {"some skipped, some passed", 0, kSomeSkipped, Verdict::kPassed, ""},
      {"a filter that matched nothing", 0, kNoneRan, Verdict::kFailed, "no test ran"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = selftest::GoogleTestOutcome(c.status, c.output);
    EXPECT_EQ(outcome.verdict, c.verdict);
    EXPECT_EQ(outcome.why, c.why);
  }
}

TEST(SelfTestOutcome, OfADriverAndItsLines) {
  EXPECT_EQ(selftest::DriverOutcome(0, "PASS at code page 936\n").verdict, Verdict::kPassed);
  const Outcome skipped = selftest::DriverOutcome(77, "SKIP: no folders with links\n");
  EXPECT_EQ(selftest::ResultLine("lock", skipped), "lock: skipped (no folders with links)");
  const Outcome failed = selftest::DriverOutcome(1, "ok:a after 0.6 s\nFAIL: one box too many\n");
  EXPECT_EQ(failed.why, "one box too many");
  EXPECT_EQ(selftest::ResultLine("lock", failed), "lock: failed");
  EXPECT_EQ(selftest::SummaryLine(16, 1, 2), "16 passed, 1 failed, 2 skipped");
}

TEST(SelfTestOutcome, OutputBecomesUtf8LineByLine) {
  // 张三 in GBK, then in UTF-8, then a byte that is neither.
  EXPECT_EQ(selftest::OutputAsUtf8("\xD5\xC5\xC8\xFD\n\xE5\xBC\xA0\xE4\xB8\x89\r\nbad \xFF"),
            "\xE5\xBC\xA0\xE4\xB8\x89\n\xE5\xBC\xA0\xE4\xB8\x89\r\nbad ?");
}

TEST(SelfTestChecks, EachRunsOnlyWhereWhatItNeedsIsThere) {
  selftest::Options plain;
  selftest::Options everything;
  everything.throwaway = true;
  everything.beacon = true;
  int touching = 0;
  for (const selftest::Check& check : selftest::Checks(plain)) {
    SCOPED_TRACE(check.name);
    const std::string here = selftest::WhyNotHere(check, plain, "no links");
    EXPECT_EQ(here.empty(), check.needs == 0);
    if ((check.needs & selftest::kThrowaway) != 0) {
      ++touching;
      EXPECT_FALSE(check.touches.empty()) << "says what it would change";
      EXPECT_NE(here.find("--throwaway-machine"), std::string::npos);
    }
    EXPECT_EQ(selftest::WhyNotHere(check, everything, "").empty(), true);
    EXPECT_EQ(selftest::WhyNotHere(check, everything, "no links").empty(),
              (check.needs & selftest::kLinks) == 0);
  }
  EXPECT_GE(touching, 5) << "the lock scenarios, the session user's and the browser's";

  selftest::Options only;
  only.only = {"Quillmere.exe: display scaling"};
  EXPECT_TRUE(only.Selects("Quillmere.exe: display scaling at 144 DPI"));
  EXPECT_FALSE(only.Selects("toolkit display scaling"));
}

TEST(SelfTestReport, NamesTheMachineAndCarriesEveryFailuresOutput) {
  selftest::Report report;
  report.machine.windows = "Windows 11 Pro 24H2, build 10.0.26100.2605";
  report.machine.codePage = 936;
  report.machine.oemCodePage = 936;
  report.machine.dpi = 144;
  report.machine.elevated = true;
  report.date = "2026-12-13 15:00";
  report.seconds = 95.25;
  report.entries = {{"unit tests", {Verdict::kPassed, {}}, 1.5, ""},
                    {"toolkit contract", {Verdict::kFailed, "A.B (2 ms)"}, 2, "line one\nline two"},
                    {"latency test", {Verdict::kSkipped, "no beacon"}, 0, ""}};
  const std::string text = selftest::ReportText(report);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF") << "a byte order mark for Notepad";
  for (const char* line :
       {"Windows: Windows 11 Pro 24H2, build 10.0.26100.2605\r\n",
        "ANSI code page: 936 (console: 936)\r\n", "DPI: 144\r\n", "Elevated: yes\r\n",
        "unit tests: passed [1.5 s]\r\n", "toolkit contract: failed: A.B (2 ms) [2.0 s]\r\n",
        "latency test: skipped (no beacon)\r\n", "1 passed, 1 failed, 1 skipped\r\n",
        "=== toolkit contract: output ===\r\nline one\r\nline two\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("Wine"), std::string::npos) << "on Windows";
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << "every line ends in CR LF";
}

}  // namespace
