#pragma once

// What the fuzz targets share: a failed property is a crash that libFuzzer keeps the input of, and
// an index check that fails (FatalError, which shows its box through the toolkit) is one as well.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "tests/support/fake_toolkit.h"
#include "ui/toolkit.h"

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace fuzz {

// Installs the in-memory toolkit; any message box it is asked to show aborts the run.
inline void InstallAbortingToolkit() {
  static fake::FakeToolkit toolkit;
  toolkit.onMessage = [](std::size_t) {
    std::fprintf(stderr, "a message box was shown (FatalError?)\n");
    std::abort();
  };
  ui::Install(&toolkit);
}

}  // namespace fuzz
