// The contract for the list, the edit box, the timer and the services, against every toolkit.

#include "tests/contract/contract_fixture.h"

namespace contract {
namespace {

class ControlContract : public ContractTest {};

// --- List ---

TEST_P(ControlContract, ListRowsAreNumberedFromZeroAndKeepTheirCellsByteForByte) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  EXPECT_EQ(toolkit().ListInsertRow(List, "default"), 0);
  EXPECT_EQ(toolkit().ListInsertRow(List, "sbr"), 1);
  EXPECT_EQ(toolkit().ListInsertRow(List, ""), 2);
  toolkit().ListSetCell(List, 1, 1, "\xB0\xCD\xCE\xF7|\xD5\x5C");  // "巴西|誠"
  toolkit().ListSetCell(List, 1, 2, "xblcxplatqos-brs-9-18-2-0.cloudapp.net");
  toolkit().ListSetCell(List, 2, 0, "\x81\x40");  // a character past GB 2312
  toolkit().ListSetCell(List, 0, 2, "127.0.0.1");
  toolkit().ListSetCell(List, 0, 2, "127.0.0.1");

  struct Cell {
    int row;
    int column;
    std::string text;
  };
  const Cell cells[] = {
      {0, 0, "default"},
      {0, 1, ""},
      {0, 2, "127.0.0.1"},  // the zero-width column keeps its text
      {1, 0, "sbr"},
      {1, 1, "\xB0\xCD\xCE\xF7|\xD5\x5C"},
      {1, 2, "xblcxplatqos-brs-9-18-2-0.cloudapp.net"},
      {2, 0, "\x81\x40"},
      {-1, 0, ""},  // no row selected
      {3, 0, ""},   // past the last row
      {0, -1, ""},  // no such column
      {0, 3, ""},   // past the last column
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(testing::Message() << "row " << cell.row << ", column " << cell.column);
    EXPECT_EQ(toolkit().ListGetCell(List, cell.row, cell.column), cell.text);
  }
}

TEST_P(ControlContract, CellsThatDoNotExistAreNotSet) {
  OpenMainWithRows();
  toolkit().ListSetCell(List, -1, 0, "x");
  toolkit().ListSetCell(List, 3, 0, "x");
  toolkit().ListSetCell(List, 0, -1, "x");
  toolkit().ListSetCell(List, 0, 3, "x");

  EXPECT_EQ(toolkit().ListGetCell(List, 0, 0), "r0");
  EXPECT_EQ(toolkit().ListGetCell(List, 3, 0), "");
  EXPECT_EQ(toolkit().ListInsertRow(List, "r3"), 3) << "no row was added";
}

TEST_P(ControlContract, NoRowIsSelectedAtFirst) {
  OpenMainWithRows();
  driver->Settle(20);
  EXPECT_EQ(toolkit().ListSelectedRow(List), -1);
}

TEST_P(ControlContract, ClicksSelectTheRowUnderThePointerAndRightClicksRaiseTheEvent) {
  OpenMainWithRows();
  struct Step {
    const char* what;
    int row;
    Button button;
    int selected;    // afterwards
    int listEvents;  // so far
  };
  const Step steps[] = {
      {"left on a row selects it", 1, Button::kLeft, 1, 0},
      {"right on another row selects it first", 2, Button::kRight, 2, 1},
      {"right where no row lies clears the selection", -1, Button::kRight, -1, 2},
      {"left on a row again", 0, Button::kLeft, 0, 2},
      {"left where no row lies clears the selection", -1, Button::kLeft, -1, 2},
      {"right where no row lies with none selected", -1, Button::kRight, -1, 3},
      {"left on a row once more", 1, Button::kLeft, 1, 3},
      {"middle on another row does nothing", 2, Button::kMiddle, 1, 3},
      {"middle where no row lies does nothing", -1, Button::kMiddle, 1, 3},
  };
  record.onList = [] { record.selectedAtListEvent = Toolkit().ListSelectedRow(List); };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    record.selectedAtListEvent = -2;

    driver->ClickList(List, step.row, step.button);

    const int events = step.listEvents;
    EXPECT_TRUE(driver->RunUntil([events] { return record.listEvents >= events; }, kBudgetMs));
    driver->Settle(30);
    EXPECT_EQ(record.listEvents, step.listEvents);
    EXPECT_EQ(toolkit().ListSelectedRow(List), step.selected);
    if (step.button == Button::kRight) {
      EXPECT_EQ(record.selectedAtListEvent, step.selected);
    }
  }
}

TEST_P(ControlContract, RightClickRaisesItsEventAfterTheInputHasBeenHandled) {
  OpenMainWithRows();
  driver->After(10, [] {
    driver->ClickList(List, 2, Button::kRight);
    record.events.push_back("clicked");
  });

  EXPECT_TRUE(driver->RunUntil([] { return record.listEvents == 1; }, kBudgetMs));

  EXPECT_EQ(record.events, (std::vector<std::string>{"create", "clicked", "list"}));
}

// --- Edit box ---

TEST_P(ControlContract, EditTextGivesBackExactlyTheBytesAppended) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  const char* pieces[] = {
      "\xB1\xBE\xBB\xFA\xB5\xBD ",  // "本机到 "
      "47\r\n",
      "",
      "\xD5",  // a character split between two appends
      "\x5C\r",
      "\n\r\nend",
  };
  std::string expected;
  for (const char* piece : pieces) {
    toolkit().EditAppend(Edit, piece);
    expected += piece;
    EXPECT_EQ(toolkit().EditText(Edit), expected);
  }
}

// --- Timer ---

TEST_P(ControlContract, TimerTicksFromCreationWithTheDefinedPeriod) {
  ASSERT_TRUE(toolkit().LoadWindow(Ticker, nullptr, false));
  EXPECT_EQ(record.ticks, 0) << "no tick inside LoadWindow";

  EXPECT_TRUE(driver->RunUntil([] { return record.ticks >= 3; }, kBudgetMs));
}

TEST_P(ControlContract, ZeroOrLessStopsTheTimer) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  for (const int stop : {0, -5}) {
    SCOPED_TRACE(stop);
    toolkit().SetTimerPeriod(Timer, 10);
    const int before = record.ticks;
    EXPECT_TRUE(driver->RunUntil([before] { return record.ticks >= before + 2; }, kBudgetMs));

    toolkit().SetTimerPeriod(Timer, stop);
    const int stopped = record.ticks;
    driver->Settle(kQuietMs);
    EXPECT_EQ(record.ticks, stopped);
  }
}

TEST_P(ControlContract, NewPeriodRestartsTheTimerAFullPeriodLater) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  toolkit().SetTimerPeriod(Timer, 300);
  driver->PassTimeWithoutEvents(200);

  const std::uint32_t restarted = toolkit().UptimeMs();
  toolkit().SetTimerPeriod(Timer, 300);
  EXPECT_TRUE(driver->RunUntil([] { return record.ticks >= 1; }, kBudgetMs));

  // Without the restart the tick would have come 100 ms after it.
  EXPECT_GE(record.tickTimes.front() - restarted, 250u);
}

TEST_P(ControlContract, TicksDoNotPileUpBehindABusyHandler) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  record.onTick = [] {
    if (record.ticks == 1) driver->PassTimeWithoutEvents(150);  // five periods
  };
  toolkit().SetTimerPeriod(Timer, 30);

  EXPECT_TRUE(driver->RunUntil([] { return record.ticks >= 4; }, kBudgetMs));
  toolkit().SetTimerPeriod(Timer, 0);

  // At most one tick falls due while the handler is busy; the ones after keep a full period.
  const std::vector<std::uint32_t>& at = record.tickTimes;
  EXPECT_GE(at[1] - at[0], 150u);
  EXPECT_GE(at[2] - at[1], 25u);
  EXPECT_GE(at[3] - at[2], 25u);
}

// --- Services ---

TEST_P(ControlContract, DelayWithEventsDispatchesEventsUntilMoreThanTheTimeHasPassed) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  toolkit().SetTimerPeriod(Timer, 10);
  const std::uint32_t start = toolkit().UptimeMs();

  toolkit().DelayWithEvents(100);

  EXPECT_GE(toolkit().UptimeMs() - start, 100u);
  EXPECT_GT(record.ticks, 0);
}

TEST_P(ControlContract, DelayWithEventsReturnsAtOnceForZeroOrLess) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  toolkit().SetTimerPeriod(Timer, 10);
  driver->PassTimeWithoutEvents(50);  // a tick is due

  toolkit().DelayWithEvents(0);
  toolkit().DelayWithEvents(-1);
  EXPECT_EQ(record.ticks, 0);

  EXPECT_TRUE(driver->RunUntil([] { return record.ticks >= 1; }, kBudgetMs));
}

TEST_P(ControlContract, UptimeNeverGoesBackAndFollowsTime) {
  std::uint32_t last = toolkit().UptimeMs();
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t now = toolkit().UptimeMs();
    ASSERT_GE(now, last);
    last = now;
  }
  driver->PassTimeWithoutEvents(30);
  EXPECT_GE(toolkit().UptimeMs() - last, 30u);
  // The microsecond clock is the same clock.
  const std::uint64_t micros = toolkit().UptimeMicros();
  const std::uint32_t ms = toolkit().UptimeMs();
  EXPECT_LE(static_cast<std::uint32_t>(micros / 1000) - ms + 1, 1u);
}

TEST_P(ControlContract, RunProgramReportsThatTheProgramStarted) {
#ifdef _WIN32
  EXPECT_TRUE(toolkit().RunProgram("cmd.exe /c exit 0", true));
#else
  EXPECT_TRUE(toolkit().RunProgram("true", true));
#endif
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ControlContract, kToolkits, ToolkitName);

}  // namespace
}  // namespace contract
