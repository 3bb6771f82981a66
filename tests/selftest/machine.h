#pragma once

// What the self-test's report says of the machine it ran on.

#include <string>

namespace selftest {

struct Machine {
  std::string windows;  // product, release and build, e.g. "Windows 11 Pro 24H2, build 26100.2605"
  std::string wine;     // Wine's version when it runs under Wine; empty on Windows
  unsigned codePage = 0;     // the ANSI code page
  unsigned oemCodePage = 0;  // the console's
  int dpi = 0;               // the primary monitor's, where Quillmere.exe opens
  int systemDpi = 0;         // the system's, which changes only when the user signs in again
  bool elevated = false;
};

Machine ReadMachine();

}  // namespace selftest
