#pragma once

// A fresh fake toolkit with the main window open, and the shared state as at start-up.

#include <gtest/gtest.h>

#include <string>

#include "app/shared_state.h"
#include "regions/main_window.h"
#include "tests/support/fake_toolkit.h"

namespace scenario {

// Row indices of the region table used by the scenarios.
inline constexpr int kDefaultRow = 0;
inline constexpr int kVirginiaRow = 1;
inline constexpr int kDublinRow = 6;

// Menu entries, by position.
inline constexpr int kLockChoice = 0;
inline constexpr int kTestChoice = 1;
inline constexpr int kAboutChoice = 2;

class Scenario : public ::testing::Test {
 protected:
  void SetUp() override {
    app::testHost.clear();
    app::probeCount = 0;
    app::sendTick = 0;
    app::sendMicros = 0;
    ui::Install(&fake);
    ASSERT_TRUE(fake.LoadWindow(regions::MainWindow, nullptr, false));
  }
  void TearDown() override { ui::Install(nullptr); }

  std::string Cell(int row, int column) const {
    return fake.ListGetCell(regions::RegionList, row, column);
  }

  fake::FakeToolkit fake;
};

}  // namespace scenario
