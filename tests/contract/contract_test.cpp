// The toolkit contract, once, against every toolkit: the in-memory fake (scripted time) and the Qt
// toolkit (offscreen, real input events, real sockets on 127.0.0.1, real time).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/contract/driver.h"

namespace contract {
namespace {

// Generous: real time on a loaded machine. Only the fake's scripted clock is ever exact.
constexpr int kBudgetMs = 5000;
constexpr int kQuietMs = 150;  // how long "nothing more happens" is watched

// --- What the handlers saw ---

struct Record {
  std::vector<std::string> events;
  int listEvents = 0;
  int selectedAtListEvent = -2;
  int ticks = 0;
  std::vector<std::uint32_t> tickTimes;
  int dialogTicks = 0;
  int datagrams = 0;
  bool existsAtCreate = false;
  bool shownAtCreate = true;
  std::function<void()> onList;
  std::function<void()> onTick;
};

Record record;
Driver* driver = nullptr;

ui::Toolkit& Toolkit() { return driver->Toolkit(); }

bool Happened(const std::string& event) {
  return std::find(record.events.begin(), record.events.end(), event) != record.events.end();
}

// --- Definitions ---

void OnMainCreated();
void OnList() {
  ++record.listEvents;
  record.events.push_back("list");
  if (record.onList) record.onList();
}
void OnTick();
void OnDialogTick() { ++record.dialogTicks; }
void OnDatagram() { ++record.datagrams; }
void OnOne() { record.events.push_back("one"); }
void OnHidden() { record.events.push_back("hidden"); }
void OnThree() { record.events.push_back("three"); }

const ui::ControlDef List{
    .kind = ui::ControlKind::kList,
    .name = "list1",
    .place = {.left = 8, .top = 8, .width = 216, .height = 160},
    .columns = {{"code", 100}, {"place", 100}, {"host", 0}},
    .onEvent = OnList,
};

const ui::ControlDef Edit{
    .kind = ui::ControlKind::kEdit,
    .name = "edit1",
    .place = {.left = 8, .top = 176, .width = 216, .height = 60},
};

const ui::ControlDef Timer{
    .kind = ui::ControlKind::kTimer,
    .name = "timer1",
    .onEvent = OnTick,
};

const ui::MenuEntryDef Menu{
    .caption = "menu",
    .entries = {{.caption = "One", .handler = OnOne},
                {.caption = "Hidden", .handler = OnHidden, .visible = false},
                {.caption = "Three", .handler = OnThree}},
    .visible = false,
};
const ui::MenuEntryDef& FirstEntry() { return Menu.entries[0]; }

const ui::WindowDef Main{
    .title = "Main",
    .outerWidth = 248,
    .outerHeight = 278,
    .closeControls = true,
    .escCloses = true,
    .backgroundDragMoves = true,
    .onCreate = OnMainCreated,
    .controls = {&List, &Edit, &Timer},
    .menu = &Menu,
};

const ui::WindowDef Plain{.title = "Plain", .outerWidth = 200, .outerHeight = 120};

const ui::WindowDef Locked{
    .title = "Locked", .outerWidth = 200, .outerHeight = 120, .closeControls = false,
    .escCloses = true};

const ui::ControlDef DialogTimer{
    .kind = ui::ControlKind::kTimer, .name = "timer2", .timerPeriodMs = 10,
    .onEvent = OnDialogTick};

const ui::WindowDef Dialog{
    .title = "Dialog", .outerWidth = 200, .outerHeight = 120, .controls = {&DialogTimer}};

const ui::ControlDef Socket{
    .kind = ui::ControlKind::kDatagram, .name = "socket1", .onEvent = OnDatagram};

const ui::WindowDef Net{
    .title = "Net", .outerWidth = 200, .outerHeight = 120, .controls = {&Socket}};

constexpr int kHeldPort = 19739;
const ui::ControlDef OtherSocket{
    .kind = ui::ControlKind::kDatagram, .name = "socket2", .datagramPort = kHeldPort};

const ui::WindowDef OtherNet{
    .title = "OtherNet", .outerWidth = 200, .outerHeight = 120, .controls = {&OtherSocket}};

const ui::ControlDef FastTimer{
    .kind = ui::ControlKind::kTimer, .name = "timer3", .timerPeriodMs = 20, .onEvent = OnTick};

const ui::WindowDef Ticker{
    .title = "Ticker", .outerWidth = 200, .outerHeight = 120, .controls = {&FastTimer}};

void OnMainCreated() {
  record.events.push_back("create");
  record.existsAtCreate = Toolkit().WindowExists(Main);
  record.shownAtCreate = driver->IsShown(Main);
}

void OnTick() {
  ++record.ticks;
  record.tickTimes.push_back(Toolkit().UptimeMs());
  if (record.onTick) record.onTick();
}

// --- The fixture ---

enum class Kind { kFake, kQt };

class ContractTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    record = Record{};
    driver_ = GetParam() == Kind::kFake ? MakeFakeDriver() : MakeQtDriver();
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

// --- Windows ---

TEST_P(ContractTest, CreationHandlerRunsInsideLoadWindowBeforeTheWindowShows) {
  EXPECT_FALSE(driver->IsShown(Main));

  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));

  EXPECT_EQ(record.events, std::vector<std::string>{"create"});
  EXPECT_TRUE(record.existsAtCreate);
  EXPECT_FALSE(record.shownAtCreate);
  EXPECT_TRUE(driver->IsShown(Main));
}

TEST_P(ContractTest, LoadingAnOpenWindowFailsWithoutRunningItsHandler) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));

  EXPECT_FALSE(toolkit().LoadWindow(Main, nullptr, false));
  EXPECT_FALSE(toolkit().LoadWindow(Main, nullptr, true));

  EXPECT_EQ(record.events, std::vector<std::string>{"create"});
  EXPECT_TRUE(toolkit().WindowExists(Main));
}

TEST_P(ContractTest, WindowExistsOnlyWhileOpenAndCanOpenAgain) {
  EXPECT_FALSE(toolkit().WindowExists(Plain));
  ASSERT_TRUE(toolkit().LoadWindow(Plain, nullptr, false));
  EXPECT_TRUE(toolkit().WindowExists(Plain));

  driver->RequestClose(Plain);
  EXPECT_FALSE(toolkit().WindowExists(Plain));

  EXPECT_TRUE(toolkit().LoadWindow(Plain, nullptr, false));
  EXPECT_TRUE(toolkit().WindowExists(Plain));
}

TEST_P(ContractTest, ModalWindowBlocksTheOtherWindowAndReturnsOnceClosed) {
  OpenMainWithRows();
  driver->After(30, [] { driver->ClickList(List, 1, Button::kRight); });
  driver->After(60, [] { driver->ClickList(List, 2, Button::kLeft); });
  driver->After(90, [] { driver->PressEsc(Main); });
  driver->After(120, [] { record.events.push_back("closing dialog"); });
  driver->After(120, [] { driver->RequestClose(Dialog); });

  EXPECT_TRUE(toolkit().LoadWindow(Dialog, &Main, true));

  EXPECT_TRUE(Happened("closing dialog"));
  EXPECT_FALSE(toolkit().WindowExists(Dialog));
  EXPECT_GT(record.dialogTicks, 0) << "events go on in the nested loop";
  EXPECT_TRUE(toolkit().WindowExists(Main)) << "Esc reached the blocked window";
  EXPECT_EQ(record.listEvents, 0);
  EXPECT_EQ(toolkit().ListSelectedRow(List), -1);

  // Main takes input again.
  driver->ClickList(List, 1, Button::kRight);
  EXPECT_TRUE(driver->RunUntil([] { return record.listEvents == 1; }, kBudgetMs));
  EXPECT_EQ(toolkit().ListSelectedRow(List), 1);
}

TEST_P(ContractTest, RunEventLoopEndsWhenTheLastWindowHasClosed) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  ASSERT_TRUE(toolkit().LoadWindow(Plain, nullptr, false));
  driver->After(20, [] { driver->RequestClose(Plain); });
  driver->After(60, [] { record.events.push_back("main still open"); });
  driver->After(80, [] { driver->RequestClose(Main); });

  toolkit().RunEventLoop();

  EXPECT_TRUE(Happened("main still open"));
  EXPECT_FALSE(toolkit().WindowExists(Main));
  EXPECT_FALSE(toolkit().WindowExists(Plain));
}

TEST_P(ContractTest, RunEventLoopReturnsAtOnceWithoutWindows) {
  toolkit().RunEventLoop();
  SUCCEED();
}

TEST_P(ContractTest, CloseRequestsAreIgnoredWhileCloseControlsAreOff) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));

  toolkit().SetCloseControls(Main, false);
  driver->RequestClose(Main);
  driver->PressEsc(Main);
  EXPECT_TRUE(toolkit().WindowExists(Main));

  toolkit().SetCloseControls(Main, true);
  driver->RequestClose(Main);
  EXPECT_FALSE(toolkit().WindowExists(Main));
}

TEST_P(ContractTest, CloseControlsOffFromTheDefinitionUntilTurnedOn) {
  ASSERT_TRUE(toolkit().LoadWindow(Locked, nullptr, false));
  driver->RequestClose(Locked);
  driver->PressEsc(Locked);
  EXPECT_TRUE(toolkit().WindowExists(Locked));

  toolkit().SetCloseControls(Locked, true);
  driver->PressEsc(Locked);
  EXPECT_FALSE(toolkit().WindowExists(Locked));
}

TEST_P(ContractTest, EscClosesTheWindowOnlyWhileSetTo) {
  ASSERT_TRUE(toolkit().LoadWindow(Plain, nullptr, false));
  driver->PressEsc(Plain);
  EXPECT_TRUE(toolkit().WindowExists(Plain)) << "Esc is off by definition";

  toolkit().SetEscCloses(Plain, true);
  driver->PressEsc(Plain);
  EXPECT_FALSE(toolkit().WindowExists(Plain));

  OpenMainWithRows();
  driver->ClickList(List, 0, Button::kLeft);  // the list has the focus: Esc still reaches the window
  toolkit().SetEscCloses(Main, false);
  driver->PressEsc(Main);
  EXPECT_TRUE(toolkit().WindowExists(Main));
  toolkit().SetEscCloses(Main, true);
  driver->PressEsc(Main);
  EXPECT_FALSE(toolkit().WindowExists(Main));
}

TEST_P(ContractTest, OperationsOnAWindowThatIsNotOpenDoNothingAndReadAsEmpty) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  driver->RequestClose(Main);
  driver->RequestClose(Net);
  const int receiver = driver->OpenReceiver();

  EXPECT_EQ(toolkit().ListInsertRow(List, "x"), -1);
  toolkit().ListSetCell(List, 0, 0, "x");
  EXPECT_EQ(toolkit().ListGetCell(List, 0, 0), "");
  EXPECT_EQ(toolkit().ListSelectedRow(List), -1);
  toolkit().EditAppend(Edit, "x");
  EXPECT_EQ(toolkit().EditText(Edit), "");
  toolkit().SetTimerPeriod(Timer, 5);
  toolkit().SetCloseControls(Main, false);
  toolkit().SetEscCloses(Main, false);
  toolkit().SetMenuCaption(Main, FirstEntry(), "x");
  toolkit().PopupMenu(Main, Menu);
  toolkit().SetDatagramPort(Socket, driver->FreePort());
  EXPECT_EQ(driver->BoundPort(Socket), 0);
  EXPECT_FALSE(toolkit().SendDatagram(Socket, "127.0.0.1", receiver, app::ByteString({1})));

  driver->Settle(kQuietMs);
  EXPECT_EQ(record.ticks, 0);
  EXPECT_TRUE(driver->Popups().empty());
  EXPECT_TRUE(driver->Received(receiver).empty());
}

// --- Message boxes ---

TEST_P(ContractTest, ShowMessageShowsTitleTextAndIconAndReturnsOnceClosed) {
  struct Case {
    int flags;
    bool errorIcon;
  };
  for (const Case& c : {Case{ui::kMessagePlain, false}, Case{ui::kMessageIconError, true}}) {
    SCOPED_TRACE(c.flags);
    // "誠" (D5 5C) carries a backslash byte; "\r\n" breaks the line.
    toolkit().ShowMessage("line 1\r\n\xD5\x5C end", c.flags, "\xB4\xED\xCE\xF3");  // "错误"

    ASSERT_FALSE(driver->Messages().empty());
    const ShownMessage shown = driver->Messages().back();
    EXPECT_EQ(shown.text, "line 1\n\xD5\x5C end");
    EXPECT_EQ(shown.title, "\xB4\xED\xCE\xF3");
    EXPECT_EQ(shown.errorIcon, c.errorIcon);
  }
  EXPECT_EQ(driver->Messages().size(), 2u);
}

// --- Pop-up menus ---

TEST_P(ContractTest, ChosenEntryRunsAsItsOwnEventAfterTheCallingHandler) {
  OpenMainWithRows();
  record.onList = [] {
    Toolkit().PopupMenu(Main, Menu);
    record.events.push_back("menu returned");
  };
  for (const Button button : {Button::kLeft, Button::kRight}) {
    SCOPED_TRACE(button == Button::kLeft ? "left button" : "right button");
    record.events.clear();
    driver->QueueMenuChoice(1, button);  // "Three": the hidden entry is not shown

    driver->ClickList(List, 0, Button::kRight);

    EXPECT_TRUE(driver->RunUntil([] { return Happened("three"); }, kBudgetMs));
    EXPECT_EQ(record.events, (std::vector<std::string>{"list", "menu returned", "three"}));
    ASSERT_FALSE(driver->Popups().empty());
    EXPECT_EQ(driver->Popups().back(), (std::vector<std::string>{"One", "Three"}));
  }
}

TEST_P(ContractTest, ChosenEntryWaitsUntilTheCallingHandlerHasReturnedEvenWhileItWaits) {
  OpenMainWithRows();
  record.events.clear();
  record.onList = [] {
    Toolkit().PopupMenu(Main, Menu);
    Toolkit().DelayWithEvents(50);
    record.events.push_back("handler end");
  };
  driver->QueueMenuChoice(0, Button::kLeft);

  driver->ClickList(List, 0, Button::kRight);

  EXPECT_TRUE(driver->RunUntil([] { return Happened("one"); }, kBudgetMs));
  EXPECT_EQ(record.events, (std::vector<std::string>{"list", "handler end", "one"}));
}

TEST_P(ContractTest, DismissedMenuRunsNothing) {
  OpenMainWithRows();
  record.events.clear();
  record.onList = [] {
    Toolkit().PopupMenu(Main, Menu);
    record.events.push_back("menu returned");
  };
  driver->QueueMenuChoice(-1, Button::kLeft);

  driver->ClickList(List, 0, Button::kRight);
  EXPECT_TRUE(driver->RunUntil([] { return Happened("menu returned"); }, kBudgetMs));
  driver->Settle(kQuietMs);

  EXPECT_EQ(record.events, (std::vector<std::string>{"list", "menu returned"}));
  EXPECT_EQ(driver->Popups().size(), 1u);
}

TEST_P(ContractTest, MenuCaptionStaysUntilReplacedAndEndsWithItsWindow) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  const std::string lock = "\xCB\xF8\xB6\xA8 : \xB5\xD8";  // "锁定 : 地"

  toolkit().SetMenuCaption(Main, FirstEntry(), lock);
  toolkit().PopupMenu(Main, Menu);
  toolkit().PopupMenu(Main, Menu);
  toolkit().SetMenuCaption(Main, FirstEntry(), "A & B");
  toolkit().PopupMenu(Main, Menu);
  driver->RequestClose(Main);
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  toolkit().PopupMenu(Main, Menu);

  const std::vector<std::vector<std::string>> expected = {
      {lock, "Three"}, {lock, "Three"}, {"A & B", "Three"}, {"One", "Three"}};
  EXPECT_EQ(driver->Popups(), expected);
}

// --- List ---

TEST_P(ContractTest, ListRowsAreNumberedFromZeroAndKeepTheirCellsByteForByte) {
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

TEST_P(ContractTest, CellsThatDoNotExistAreNotSet) {
  OpenMainWithRows();
  toolkit().ListSetCell(List, -1, 0, "x");
  toolkit().ListSetCell(List, 3, 0, "x");
  toolkit().ListSetCell(List, 0, -1, "x");
  toolkit().ListSetCell(List, 0, 3, "x");

  EXPECT_EQ(toolkit().ListGetCell(List, 0, 0), "r0");
  EXPECT_EQ(toolkit().ListGetCell(List, 3, 0), "");
  EXPECT_EQ(toolkit().ListInsertRow(List, "r3"), 3) << "no row was added";
}

TEST_P(ContractTest, NoRowIsSelectedAtFirst) {
  OpenMainWithRows();
  driver->Settle(20);
  EXPECT_EQ(toolkit().ListSelectedRow(List), -1);
}

TEST_P(ContractTest, ClicksSelectTheRowUnderThePointerAndRightClicksRaiseTheEvent) {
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

TEST_P(ContractTest, RightClickRaisesItsEventAfterTheInputHasBeenHandled) {
  OpenMainWithRows();
  driver->After(10, [] {
    driver->ClickList(List, 2, Button::kRight);
    record.events.push_back("clicked");
  });

  EXPECT_TRUE(driver->RunUntil([] { return record.listEvents == 1; }, kBudgetMs));

  EXPECT_EQ(record.events, (std::vector<std::string>{"create", "clicked", "list"}));
}

// --- Edit box ---

TEST_P(ContractTest, EditTextGivesBackExactlyTheBytesAppended) {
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

TEST_P(ContractTest, TimerTicksFromCreationWithTheDefinedPeriod) {
  ASSERT_TRUE(toolkit().LoadWindow(Ticker, nullptr, false));
  EXPECT_EQ(record.ticks, 0) << "no tick inside LoadWindow";

  EXPECT_TRUE(driver->RunUntil([] { return record.ticks >= 3; }, kBudgetMs));
}

TEST_P(ContractTest, ZeroOrLessStopsTheTimer) {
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

TEST_P(ContractTest, NewPeriodRestartsTheTimerAFullPeriodLater) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  toolkit().SetTimerPeriod(Timer, 300);
  driver->PassTimeWithoutEvents(200);

  const std::uint32_t restarted = toolkit().UptimeMs();
  toolkit().SetTimerPeriod(Timer, 300);
  EXPECT_TRUE(driver->RunUntil([] { return record.ticks >= 1; }, kBudgetMs));

  // Without the restart the tick would have come 100 ms after it.
  EXPECT_GE(record.tickTimes.front() - restarted, 250u);
}

TEST_P(ContractTest, TicksDoNotPileUpBehindABusyHandler) {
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

// --- Datagram control ---

TEST_P(ContractTest, DatagramControlBindsTheDefaultPortAtCreation) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  EXPECT_EQ(driver->BoundPort(Socket), ui::kDefaultDatagramPort);

  driver->RequestClose(Net);
  EXPECT_EQ(driver->BoundPort(Socket), 0);
}

TEST_P(ContractTest, DatagramControlRebindsToANewPortAndListensThere) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  const int port = driver->FreePort();

  toolkit().SetDatagramPort(Socket, port);

  EXPECT_EQ(driver->BoundPort(Socket), port);
  driver->Deliver(port, {0xFF, 0xFF});
  EXPECT_TRUE(driver->RunUntil([] { return record.datagrams == 1; }, kBudgetMs));
}

TEST_P(ContractTest, PortHeldByAnotherSocketFailsAndIsNotTriedAgain) {
  ASSERT_TRUE(toolkit().LoadWindow(OtherNet, nullptr, false));
  ASSERT_EQ(driver->BoundPort(OtherSocket), kHeldPort);
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));

  toolkit().SetDatagramPort(Socket, kHeldPort);
  EXPECT_EQ(driver->BoundPort(Socket), 0);
  const int receiver = driver->OpenReceiver();
  EXPECT_FALSE(toolkit().SendDatagram(Socket, "127.0.0.1", receiver, app::ByteString({1})));

  driver->RequestClose(OtherNet);  // the port is free now, but the same port is not retried
  toolkit().SetDatagramPort(Socket, kHeldPort);
  EXPECT_EQ(driver->BoundPort(Socket), 0);

  const int other = driver->FreePort();
  toolkit().SetDatagramPort(Socket, other);
  EXPECT_EQ(driver->BoundPort(Socket), other);
  toolkit().SetDatagramPort(Socket, kHeldPort);
  EXPECT_EQ(driver->BoundPort(Socket), kHeldPort);
}

TEST_P(ContractTest, SamePortKeepsTheSocket) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  toolkit().SetDatagramPort(Socket, ui::kDefaultDatagramPort);
  EXPECT_EQ(driver->BoundPort(Socket), ui::kDefaultDatagramPort);
}

TEST_P(ContractTest, PortZeroOrLessCountsAsOne) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  for (const int port : {0, -1}) {
    SCOPED_TRACE(port);
    toolkit().SetDatagramPort(Socket, driver->FreePort());

    toolkit().SetDatagramPort(Socket, port);
    // Port 1 binds only with the privilege for it; either way it is port 1 or nothing.
    const int bound = driver->BoundPort(Socket);
    EXPECT_TRUE(bound == 1 || bound == 0) << bound;
    toolkit().SetDatagramPort(Socket, 1);  // the same port: nothing changes
    EXPECT_EQ(driver->BoundPort(Socket), bound);
  }
}

TEST_P(ContractTest, EachNonEmptyDatagramRaisesOneEventAndEmptyOnesNone) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  driver->Deliver(ui::kDefaultDatagramPort, {});
  driver->Deliver(ui::kDefaultDatagramPort, {0x00});
  driver->Deliver(ui::kDefaultDatagramPort, {});
  driver->Deliver(ui::kDefaultDatagramPort, {0x00, 0x00, 0x01});
  driver->Deliver(ui::kDefaultDatagramPort, std::vector<std::uint8_t>(1400, 0xAB));

  EXPECT_TRUE(driver->RunUntil([] { return record.datagrams >= 3; }, kBudgetMs));
  driver->Settle(kQuietMs);
  EXPECT_EQ(record.datagrams, 3);
}

TEST_P(ContractTest, SendDatagramSendsAllBytesFromTheControlsPort) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  const int receiver = driver->OpenReceiver();
  const std::vector<std::uint8_t> probe = {0xFF, 0xFF, 0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

  EXPECT_TRUE(toolkit().SendDatagram(Socket, "127.0.0.1", receiver, app::ByteString(probe)));

  const std::vector<ReceivedDatagram> received = driver->Received(receiver);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].payload, probe);
  EXPECT_EQ(received[0].fromPort, ui::kDefaultDatagramPort);
}

TEST_P(ContractTest, SendDatagramResultsByHostAndPayload) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  driver->MapHost("beacon.quillmere.invalid", "127.0.0.1");
  struct Case {
    const char* what;
    std::string host;
    std::vector<std::uint8_t> payload;
    bool result;
    bool arrives;
  };
  const Case cases[] = {
      {"dotted address", "127.0.0.1", {1, 2}, true, true},
      {"name that resolves", "beacon.quillmere.invalid", {3}, true, true},
      {"empty host is never the broadcast address", "", {4}, false, false},
      {"name that does not resolve", "no-such-host.invalid", {5}, false, false},
      {"empty payload sends nothing", "127.0.0.1", {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int receiver = driver->OpenReceiver();

    EXPECT_EQ(toolkit().SendDatagram(Socket, c.host, receiver, app::ByteString(c.payload)),
              c.result);

    EXPECT_EQ(driver->Received(receiver).size(), c.arrives ? 1u : 0u);
  }
}

TEST_P(ContractTest, ResolveHostGivesTheDottedAddress) {
  driver->MapHost("beacon.quillmere.invalid", "127.0.0.1");
  struct Case {
    std::string host;
    std::string address;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.7", "192.0.2.7"},  // dotted: taken as it is, nothing is looked up
      {"beacon.quillmere.invalid", "127.0.0.1"},
      {"no-such-host.invalid", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(toolkit().ResolveHost(c.host), c.address);
  }
}

// --- Services ---

TEST_P(ContractTest, DelayWithEventsDispatchesEventsUntilMoreThanTheTimeHasPassed) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  toolkit().SetTimerPeriod(Timer, 10);
  const std::uint32_t start = toolkit().UptimeMs();

  toolkit().DelayWithEvents(100);

  EXPECT_GE(toolkit().UptimeMs() - start, 100u);
  EXPECT_GT(record.ticks, 0);
}

TEST_P(ContractTest, DelayWithEventsReturnsAtOnceForZeroOrLess) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  toolkit().SetTimerPeriod(Timer, 10);
  driver->PassTimeWithoutEvents(50);  // a tick is due

  toolkit().DelayWithEvents(0);
  toolkit().DelayWithEvents(-1);
  EXPECT_EQ(record.ticks, 0);

  EXPECT_TRUE(driver->RunUntil([] { return record.ticks >= 1; }, kBudgetMs));
}

TEST_P(ContractTest, UptimeNeverGoesBackAndFollowsTime) {
  std::uint32_t last = toolkit().UptimeMs();
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t now = toolkit().UptimeMs();
    ASSERT_GE(now, last);
    last = now;
  }
  driver->PassTimeWithoutEvents(30);
  EXPECT_GE(toolkit().UptimeMs() - last, 30u);
}

TEST_P(ContractTest, RunProgramReportsThatTheProgramStarted) {
  EXPECT_TRUE(toolkit().RunProgram("true", true));
}

// --- Release ---

TEST_P(ContractTest, ReleaseFromAHandlerEndsTheLoopAndNothingRunsAfterIt) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  record.onTick = [] {
    if (record.ticks == 1) Toolkit().Release();
  };
  toolkit().SetTimerPeriod(Timer, 10);

  toolkit().RunEventLoop();

  EXPECT_EQ(record.ticks, 1);
  EXPECT_FALSE(toolkit().WindowExists(Main));
  EXPECT_FALSE(toolkit().WindowExists(Net));
  EXPECT_EQ(driver->BoundPort(Socket), 0);
  driver->Deliver(ui::kDefaultDatagramPort, {1});
  driver->Settle(kQuietMs);
  EXPECT_EQ(record.ticks, 1);
  EXPECT_EQ(record.datagrams, 0);
  EXPECT_FALSE(toolkit().LoadWindow(Plain, nullptr, false));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ContractTest, ::testing::Values(Kind::kFake, Kind::kQt),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::kFake ? "Fake" : "Qt";
                         });

}  // namespace
}  // namespace contract
