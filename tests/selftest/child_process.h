#pragma once

// Running one test program for the self-test: its output captured, its time bounded, and nothing
// it started left behind.

#include <string>
#include <vector>

namespace selftest {

struct ChildRun {
  bool started = false;
  bool timedOut = false;
  unsigned long exitStatus = 0;
  double seconds = 0;
  std::string output;  // standard output and standard error, as the program wrote them
};

// Runs program with the arguments, in its own job: standard output and error go to outputFile,
// standard input reads nothing. After timeoutSeconds the program and everything it started are
// ended; so is whatever it started and left running when it ends itself.
ChildRun RunChild(const std::wstring& program, const std::vector<std::wstring>& arguments,
                  const std::wstring& outputFile, unsigned timeoutSeconds);

// One argument quoted as the C runtime's parser reads it back.
std::wstring QuotedArgument(const std::wstring& argument);

}  // namespace selftest
