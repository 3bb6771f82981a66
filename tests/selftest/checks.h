#pragma once

// The self-test's checks: every Windows test program of the bundle, and the scenarios that drive
// Quillmere.exe from outside, with what each needs of the machine it runs on.

#include <string>
#include <string_view>
#include <vector>

namespace selftest {

struct Options {
  bool throwaway = false;         // --throwaway-machine
  bool beacon = false;            // a beacon arranged (QUILLMERE_SELFTEST_BEACON=1)
  std::vector<std::string> only;  // --only: name prefixes; all checks when empty
  std::wstring shots;             // where the scenarios save screenshots
  std::wstring quillmere;         // Quillmere.exe
  std::wstring tests;             // the folder of the test programs
  int dpi = 96;                   // the system's

  // True when the check of that name is to run.
  bool Selects(std::string_view name) const;
};

// What a check needs beyond the bundle.
enum Need : unsigned {
  kThrowaway = 1,  // a machine that is thrown away afterwards
  kBeacon = 2,     // the data centres' names leading to a beacon stand-in
  kLinks = 4,      // the folders with links (link_fixture.h)
};

struct Check {
  std::string name;
  std::wstring program;  // in the tests folder
  std::vector<std::wstring> arguments;
  bool googleTest = true;  // a GoogleTest program, or else a driver of Quillmere.exe
  unsigned needs = 0;
  std::string touches;  // with kThrowaway: what it changes that is not the self-test's own
  unsigned timeoutSeconds = 300;
};

// Every check, in the order they run.
std::vector<Check> Checks(const Options& options);

// Why the check cannot run with these options: empty when it can. noLinks says why the folders
// with links are missing; empty when they are there.
std::string WhyNotHere(const Check& check, const Options& options, std::string_view noLinks);

}  // namespace selftest
