#pragma once

// selftest-report.txt: the machine, every result and the output of every failure, ready to
// attach to a bug report.

#include <string>
#include <vector>

#include "tests/selftest/checks.h"
#include "tests/selftest/machine.h"
#include "tests/selftest/outcome.h"

namespace selftest {

struct ReportEntry {
  std::string name;
  Outcome outcome;
  double seconds = 0;
  std::string output;  // UTF-8
};

struct Report {
  Machine machine;
  Options options;
  std::string date;  // local time when it ran
  double seconds = 0;
  std::vector<ReportEntry> entries;
};

// The report's bytes: UTF-8 with a byte order mark and CR LF line ends, which Notepad shows on
// every Windows.
std::string ReportText(const Report& report);

}  // namespace selftest
