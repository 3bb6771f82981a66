#pragma once

// What every contract test shares: the toolkit under test (one per parameter), the definitions of
// the test windows, and what their handlers saw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/contract/driver.h"

namespace contract {

// Generous: real time on a loaded machine. Only the fake's scripted clock is ever exact.
inline constexpr int kBudgetMs = 5000;
inline constexpr int kQuietMs = 150;  // how long "nothing more happens" is watched

// --- What the handlers saw ---

struct Record {
  std::vector<std::string> events;
  int listEvents = 0;
  int selectedAtListEvent = -2;
  int ticks = 0;
  std::vector<std::uint32_t> tickTimes;
  int dialogTicks = 0;
  int datagrams = 0;
  std::uint64_t arrivalMicros = 0;      // ArrivalMicros, as the latest datagram handler saw it
  std::uint64_t handledMicros = 0;      // UptimeMicros when that handler ran
  std::vector<std::uint64_t> arrivals;  // ArrivalMicros as each datagram handler saw it
  bool existsAtCreate = false;
  bool shownAtCreate = true;
  std::function<void()> onList;
  std::function<void()> onTick;
  std::function<void()> onDatagram;
};

extern Record record;
extern Driver* driver;

inline ui::Toolkit& Toolkit() { return driver->Toolkit(); }

inline bool Happened(const std::string& event) {
  return std::find(record.events.begin(), record.events.end(), event) != record.events.end();
}

// --- Definitions ---

// Main: the list (columns "code", "place" and the zero-width "host"; onEvent records "list" and
// runs record.onList), the edit box and a stopped timer (each tick is recorded, then
// record.onTick runs); Esc closes it; its hidden menu shows "One" and "Three" ("Hidden" is not
// visible), whose handlers record "one" and "three". Its creation handler records "create".
extern const ui::ControlDef List;
extern const ui::ControlDef Edit;
extern const ui::ControlDef Timer;
extern const ui::MenuEntryDef Menu;
const ui::MenuEntryDef& FirstEntry();
extern const ui::WindowDef Main;

extern const ui::WindowDef Plain;   // no controls, Esc off
extern const ui::WindowDef Locked;  // close controls off from creation, Esc on

// Dialog: a timer ticking every 10 ms, counted in record.dialogTicks.
extern const ui::ControlDef DialogTimer;
extern const ui::WindowDef Dialog;

// Net: a datagram control on the default port, counting arrivals in record.datagrams.
extern const ui::ControlDef Socket;
extern const ui::WindowDef Net;

// OtherNet: a datagram control that holds kHeldPort.
inline constexpr int kHeldPort = 19739;
extern const ui::ControlDef OtherSocket;
extern const ui::WindowDef OtherNet;

// Ticker: a timer running every 20 ms from creation.
extern const ui::ControlDef FastTimer;
extern const ui::WindowDef Ticker;

// --- The fixture ---

enum class Kind { kFake, kQt, kWin32 };

#ifdef _WIN32
inline const auto kToolkits = ::testing::Values(Kind::kFake, Kind::kWin32);
#else
inline const auto kToolkits = ::testing::Values(Kind::kFake, Kind::kQt);
#endif
std::string ToolkitName(const ::testing::TestParamInfo<Kind>& info);
std::unique_ptr<Driver> MakeDriver(Kind kind);
void PrintTo(Kind kind, std::ostream* out);

class ContractTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    record = Record{};
    driver_ = MakeDriver(GetParam());
    driver = driver_.get();
    ui::Install(&driver_->Toolkit());
  }

  void TearDown() override {
    driver_.reset();
    driver = nullptr;
    ui::Install(nullptr);
    record = Record{};
  }

  ui::Toolkit& toolkit() { return driver_->Toolkit(); }

  // Main with rows "r0", "r1", "r2".
  void OpenMainWithRows() {
    ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
    for (const char* text : {"r0", "r1", "r2"}) toolkit().ListInsertRow(List, text);
  }

  std::unique_ptr<Driver> driver_;
};

}  // namespace contract
