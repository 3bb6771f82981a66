/*
 * Formats a Report into the bytes of the report file. The text holds a header on the machine and
 * the options, one line per entry, the count of each verdict, and then the whole output of each
 * failed check. All of it is built with LF line ends, then converted to CR LF, and the byte order
 * mark goes in front.
 */
#include "tests/selftest/report.h"

#include <cstdio>

namespace selftest {

namespace {

std::string Seconds(double seconds) {
  char text[32] = {};
  std::snprintf(text, sizeof(text), "%.1f s", seconds);
  return text;
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// LF and lone CR become CR LF.
std::string WithCrLf(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      result += "\r\n";
      // A CR followed by an LF is one line end: "a\r\nb" yields a single CR LF, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      result += "\r\n";
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace

std::string ReportText(const Report& report) {
  const Machine& machine = report.machine;
  std::string text = "Quillmere self-test " QUILLMERE_VERSION "\n";
  text += "Date: " + report.date + "\n";
  text += "Windows: " + machine.windows + "\n";
  if (!machine.wine.empty()) text += "Wine: " + machine.wine + "\n";
  text += "ANSI code page: " + std::to_string(machine.codePage) +
          " (console: " + std::to_string(machine.oemCodePage) + ")\n";
  text += "DPI: " + std::to_string(machine.dpi);
  // A systemDpi of 0 means it was not read. Otherwise it shows only when it differs, as in "DPI:
  // 144 (the system's: 96)".
  if (machine.systemDpi != 0 && machine.systemDpi != machine.dpi) {
    text += " (the system's: " + std::to_string(machine.systemDpi) + ")";
  }
  text += "\n";
  text += "Elevated: " + YesNo(machine.elevated) + "\n";
  text += "Throwaway machine: " + YesNo(report.options.throwaway) + "\n";
  text += "Beacon arranged: " + YesNo(report.options.beacon) + "\n";
  text += "Took: " + Seconds(report.seconds) + "\n\nResults\n";
  // Indexed by the Verdict value: kPassed 0, kFailed 1, kSkipped 2.
  int counts[3] = {};
  for (const ReportEntry& entry : report.entries) {
    text += ResultLine(entry.name, entry.outcome);
    if (entry.outcome.verdict == Verdict::kFailed && !entry.outcome.why.empty()) {
      text += ": " + entry.outcome.why;
    }
    // A skipped check never ran, so it gets no time.
    if (entry.outcome.verdict != Verdict::kSkipped) text += " [" + Seconds(entry.seconds) + "]";
    text += "\n";
    ++counts[static_cast<int>(entry.outcome.verdict)];
  }
  text += SummaryLine(counts[static_cast<int>(Verdict::kPassed)],
                      counts[static_cast<int>(Verdict::kFailed)],
                      counts[static_cast<int>(Verdict::kSkipped)]) +
          "\n";
  for (const ReportEntry& entry : report.entries) {
    if (entry.outcome.verdict != Verdict::kFailed) continue;
    text += "\n=== " + entry.name + ": output ===\n" + entry.output;
    // Ends the output with a line end, so that the next section's heading starts on a line of its
    // own.
    if (!entry.output.empty() && entry.output.back() != '\n') text += "\n";
  }
  // The line ends are converted first, so the prefixed mark is never rewritten.
  return "\xEF\xBB\xBF" + WithCrLf(text);
}

}  // namespace selftest
