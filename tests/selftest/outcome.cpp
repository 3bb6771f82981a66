#include "tests/selftest/outcome.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "app/gb18030.h"

namespace selftest {

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The rest of the first line that starts with prefix; nothing when none does.
std::optional<std::string> AfterPrefix(std::string_view output, std::string_view prefix) {
  for (const std::string_view line : Lines(output)) {
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
  }
  return std::nullopt;
}

// The number of a GoogleTest summary line such as "[  PASSED  ] 3 tests." (not of the lines that
// name one test under the same tag); -1 without one.
int SummaryCount(std::string_view output, std::string_view tag) {
  for (const std::string_view line : Lines(output)) {
    if (line.starts_with(tag) && line.size() > tag.size() && line[tag.size()] >= '0' &&
        line[tag.size()] <= '9') {
      return std::stoi(std::string(line.substr(tag.size())));
    }
  }
  return -1;
}

bool IsUtf8(std::string_view text) { return app::TextFromUtf8(text).has_value(); }

// An exit status as Windows documents it: small ones in decimal, the NTSTATUS of a crash in hex.
std::string ExitStatus(unsigned long status) {
  if (status <= 0xFFFF) return "exit status " + std::to_string(status);
  char text[32] = {};
  std::snprintf(text, sizeof(text), "exit status 0x%08lX", status);
  return text;
}

}  // namespace

Outcome GoogleTestOutcome(unsigned long exitStatus, std::string_view output) {
  const int passed = SummaryCount(output, "[  PASSED  ] ");
  const int skipped = SummaryCount(output, "[  SKIPPED ] ");
  if (exitStatus != 0) {
    return {Verdict::kFailed,
            AfterPrefix(output, "[  FAILED  ] ").value_or(ExitStatus(exitStatus))};
  }
  if (passed > 0) return {Verdict::kPassed, {}};
  if (skipped <= 0) return {Verdict::kFailed, "no test ran"};
  // GoogleTest prints a skip as "<file>:<line>: Skipped", then the message on the next line.
  const std::vector<std::string_view> lines = Lines(output);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].ends_with(": Skipped") && !lines[i + 1].empty()) {
      return {Verdict::kSkipped, std::string(lines[i + 1])};
    }
  }
  return {Verdict::kSkipped, "no reason given"};
}

Outcome DriverOutcome(unsigned long exitStatus, std::string_view output) {
  if (exitStatus == 0) return {Verdict::kPassed, {}};
  if (exitStatus == kSkipStatus) {
    return {Verdict::kSkipped, AfterPrefix(output, "SKIP: ").value_or("no reason given")};
  }
  return {Verdict::kFailed, AfterPrefix(output, "FAIL: ").value_or(ExitStatus(exitStatus))};
}

std::string VerdictText(const Outcome& outcome) {
  switch (outcome.verdict) {
    case Verdict::kPassed:
      return "passed";
    case Verdict::kFailed:
      return "failed";
    case Verdict::kSkipped:
      return "skipped (" + outcome.why + ")";
  }
  return "?";
}

std::string ResultLine(std::string_view name, const Outcome& outcome) {
  return std::string(name) + ": " + VerdictText(outcome);
}

std::string SummaryLine(int passed, int failed, int skipped) {
  return std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
         std::to_string(skipped) + " skipped";
}

std::string OutputAsUtf8(std::string_view output) {
  // Line by line: a program may print UTF-8 in one line and its own texts in the next.
  std::string result;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    if (IsUtf8(line)) {
      result += line;
    } else if (const std::optional<std::string> utf8 = app::TextToUtf8(line)) {
      result += *utf8;
    } else {
      for (const char byte : line) result += static_cast<unsigned char>(byte) < 0x80 ? byte : '?';
    }
    if (end == output.npos) break;
    result += '\n';
    output.remove_prefix(end + 1);
  }
  return result;
}

}  // namespace selftest
