#pragma once

// The Win32 toolkit of a test process: one for the whole process, as in the program, started
// before the first test and released after the last.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include "ui/toolkit.h"
#include "ui/win32/win32_toolkit.h"

namespace tests {

inline ui::win32::Win32Toolkit& Toolkit() {
  static ui::win32::Win32Toolkit toolkit;
  return toolkit;
}

class ToolkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    ui::Install(&Toolkit());
    // Start must move the working directory to the executable's folder from wherever it was.
    SetCurrentDirectoryW(L"C:\\");
    Toolkit().Start();
  }
  void TearDown() override { Toolkit().Release(); }
};

}  // namespace tests
