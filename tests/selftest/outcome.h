#pragma once

// What the self-test makes of a test program's run, and the lines it prints: plain text, the same
// on every system, so that it is tested where the other tests run.

#include <string>
#include <string_view>

namespace selftest {

enum class Verdict { kPassed, kFailed, kSkipped };

struct Outcome {
  Verdict verdict = Verdict::kFailed;
  std::string why;  // why it was skipped or failed; empty for a pass
};

// The exit status of a driver that skips itself: it prints "SKIP: <why>" and ends with it.
inline constexpr int kSkipStatus = 77;

// A GoogleTest program's outcome from its exit status and output: skipped when it ran tests and
// every one of them skipped itself (why: the first one's message), failed when it exited with
// another status than 0 or ran no test at all, passed otherwise.
Outcome GoogleTestOutcome(unsigned long exitStatus, std::string_view output);

// A driver's outcome: 0 passed, kSkipStatus skipped (why: its "SKIP: " line), anything else
// failed (why: its first "FAIL: " line, when it printed one).
Outcome DriverOutcome(unsigned long exitStatus, std::string_view output);

// "passed", "failed" or "skipped (<why>)".
std::string VerdictText(const Outcome& outcome);

// "<name>: " and the verdict's text.
std::string ResultLine(std::string_view name, const Outcome& outcome);

// "N passed, N failed, N skipped".
std::string SummaryLine(int passed, int failed, int skipped);

// Output of a test program as UTF-8 for the report: kept where it is UTF-8 already; otherwise read
// as the program's own texts (GBK, and GB18030 beyond it), a byte that is neither becoming "?".
std::string OutputAsUtf8(std::string_view output);

}  // namespace selftest
