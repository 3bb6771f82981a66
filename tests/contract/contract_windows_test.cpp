// The contract for windows, message boxes, pop-up menus and the end of the program, against
// every toolkit.

#include <optional>

#include "tests/contract/contract_fixture.h"

namespace contract {
namespace {

class WindowContract : public ContractTest {};

// --- Windows ---

TEST_P(WindowContract, CreationHandlerRunsInsideLoadWindowBeforeTheWindowShows) {
  EXPECT_FALSE(driver->IsShown(Main));

  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));

  EXPECT_EQ(record.events, std::vector<std::string>{"create"});
  EXPECT_TRUE(record.existsAtCreate);
  EXPECT_FALSE(record.shownAtCreate);
  EXPECT_TRUE(driver->IsShown(Main));
}

TEST_P(WindowContract, LoadingAnOpenWindowFailsWithoutRunningItsHandler) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));

  EXPECT_FALSE(toolkit().LoadWindow(Main, nullptr, false));
  EXPECT_FALSE(toolkit().LoadWindow(Main, nullptr, true));

  EXPECT_EQ(record.events, std::vector<std::string>{"create"});
  EXPECT_TRUE(toolkit().WindowExists(Main));
}

TEST_P(WindowContract, WindowExistsOnlyWhileOpenAndCanOpenAgain) {
  EXPECT_FALSE(toolkit().WindowExists(Plain));
  ASSERT_TRUE(toolkit().LoadWindow(Plain, nullptr, false));
  EXPECT_TRUE(toolkit().WindowExists(Plain));

  driver->RequestClose(Plain);
  EXPECT_FALSE(toolkit().WindowExists(Plain));

  EXPECT_TRUE(toolkit().LoadWindow(Plain, nullptr, false));
  EXPECT_TRUE(toolkit().WindowExists(Plain));
}

TEST_P(WindowContract, ModalWindowBlocksTheOtherWindowAndReturnsOnceClosed) {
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

TEST_P(WindowContract, RunEventLoopEndsWhenTheLastWindowHasClosed) {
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

TEST_P(WindowContract, RunEventLoopReturnsAtOnceWithoutWindows) {
  toolkit().RunEventLoop();
  SUCCEED();
}

TEST_P(WindowContract, CloseRequestsAreIgnoredWhileCloseControlsAreOff) {
  ASSERT_TRUE(toolkit().LoadWindow(Main, nullptr, false));

  toolkit().SetCloseControls(Main, false);
  driver->RequestClose(Main);
  driver->PressEsc(Main);
  EXPECT_TRUE(toolkit().WindowExists(Main));

  toolkit().SetCloseControls(Main, true);
  driver->RequestClose(Main);
  EXPECT_FALSE(toolkit().WindowExists(Main));
}

TEST_P(WindowContract, CloseControlsOffFromTheDefinitionUntilTurnedOn) {
  ASSERT_TRUE(toolkit().LoadWindow(Locked, nullptr, false));
  driver->RequestClose(Locked);
  driver->PressEsc(Locked);
  EXPECT_TRUE(toolkit().WindowExists(Locked));

  toolkit().SetCloseControls(Locked, true);
  driver->PressEsc(Locked);
  EXPECT_FALSE(toolkit().WindowExists(Locked));
}

TEST_P(WindowContract, EscClosesTheWindowOnlyWhileSetTo) {
  ASSERT_TRUE(toolkit().LoadWindow(Plain, nullptr, false));
  driver->PressEsc(Plain);
  EXPECT_TRUE(toolkit().WindowExists(Plain)) << "Esc is off by definition";

  toolkit().SetEscCloses(Plain, true);
  driver->PressEsc(Plain);
  EXPECT_FALSE(toolkit().WindowExists(Plain));

  OpenMainWithRows();
  driver->ClickList(List, 0,
                    Button::kLeft);  // the list has the focus: Esc still reaches the window
  toolkit().SetEscCloses(Main, false);
  driver->PressEsc(Main);
  EXPECT_TRUE(toolkit().WindowExists(Main));
  toolkit().SetEscCloses(Main, true);
  driver->PressEsc(Main);
  EXPECT_FALSE(toolkit().WindowExists(Main));
}

TEST_P(WindowContract, OperationsOnAWindowThatIsNotOpenDoNothingAndReadAsEmpty) {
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

TEST_P(WindowContract, ShowMessageShowsTitleTextAndIconAndReturnsOnceClosed) {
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

TEST_P(WindowContract, ChosenEntryRunsAsItsOwnEventAfterTheCallingHandler) {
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

TEST_P(WindowContract, ChosenEntryWaitsUntilTheCallingHandlerHasReturnedEvenWhileItWaits) {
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

TEST_P(WindowContract, DismissedMenuRunsNothing) {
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

TEST_P(WindowContract, MenuCaptionStaysUntilReplacedAndEndsWithItsWindow) {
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

TEST_P(WindowContract, ListKeysRaiseTheListEventAndItsPopupOpensAtTheSelectedRow) {
  OpenMainWithRows();
  record.onList = [] {
    record.selectedAtListEvent = Toolkit().ListSelectedRow(List);
    Toolkit().PopupMenu(Main, Menu);
  };
  enum class Place { kBesideThePointer, kBelowTheRow, kAtTheList };
  struct Step {
    const char* what;
    int row;  // clicked first; -1 where no row lies
    Button button;
    std::optional<Key> key;  // then pressed
    Place place;
  };
  const Step steps[] = {
      {"right-click on a row", 1, Button::kRight, std::nullopt, Place::kBesideThePointer},
      {"menu key on a row selected by a click", 2, Button::kLeft, Key::kMenu, Place::kBelowTheRow},
      {"Shift+F10 on another row", 0, Button::kLeft, Key::kShiftF10, Place::kBelowTheRow},
      {"menu key without a selection", -1, Button::kLeft, Key::kMenu, Place::kAtTheList},
      {"right-click where no row lies", -1, Button::kRight, std::nullopt, Place::kBesideThePointer},
  };
  std::size_t popups = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    driver->QueueMenuChoice(-1, Button::kLeft);
    driver->ClickList(List, step.row, step.button);
    const Point pointer = driver->Pointer();
    if (step.key) driver->PressKey(Main, *step.key);

    ++popups;
    ASSERT_TRUE(
        driver->RunUntil([popups] { return driver->PopupPlaces().size() == popups; }, kBudgetMs));
    EXPECT_EQ(record.listEvents, static_cast<int>(popups));
    EXPECT_EQ(record.selectedAtListEvent, step.row) << "the keys keep the selection";
    const ui::Rect at = driver->ScreenRect(List, step.row);
    const Point expected = step.place == Place::kBesideThePointer
                               ? Point{pointer.x + 3, pointer.y + 3}
                           : step.place == Place::kBelowTheRow ? Point{at.left, at.top + at.height}
                                                               : Point{at.left, at.top};
    EXPECT_EQ(driver->PopupPlaces().back(), expected);
  }
}

TEST_P(WindowContract, KeysMoveThroughThePopupChooseAndDismiss) {
  OpenMainWithRows();
  record.onList = [] { Toolkit().PopupMenu(Main, Menu); };
  driver->ClickList(List, 1, Button::kLeft);
  // Down, Down, Up: back on "One".
  driver->QueueMenuKeys({Key::kDown, Key::kDown, Key::kUp, Key::kEnter});
  driver->PressKey(Main, Key::kMenu);
  EXPECT_TRUE(driver->RunUntil([] { return Happened("one"); }, kBudgetMs));

  driver->QueueMenuKeys({Key::kDown, Key::kEsc});
  driver->PressKey(Main, Key::kShiftF10);
  EXPECT_TRUE(driver->RunUntil([] { return driver->Popups().size() == 2; }, kBudgetMs));
  driver->Settle(kQuietMs);

  EXPECT_EQ(record.events, (std::vector<std::string>{"create", "list", "one", "list"}));
}

TEST_P(WindowContract, TheListHasTheKeysWheneverItsWindowIsActiveAgain) {
  OpenMainWithRows();
  driver->ClickList(List, 2, Button::kLeft);

  toolkit().ShowMessage("text", ui::kMessagePlain, "title");  // the driver closes it
  driver->PressKey(Main, Key::kMenu);
  EXPECT_TRUE(driver->RunUntil([] { return record.listEvents == 1; }, kBudgetMs))
      << "after a message box";

  driver->After(30, [] { driver->RequestClose(Dialog); });
  ASSERT_TRUE(toolkit().LoadWindow(Dialog, &Main, true));
  driver->PressKey(Main, Key::kShiftF10);
  EXPECT_TRUE(driver->RunUntil([] { return record.listEvents == 2; }, kBudgetMs))
      << "after a modal window";
  driver->Settle(kQuietMs);
  EXPECT_EQ(toolkit().ListSelectedRow(List), 2);
  EXPECT_TRUE(driver->Popups().empty()) << "Shift+F10 opened no menu, nor menu mode";
}

// --- Release ---

TEST_P(WindowContract, ReleaseFromAHandlerEndsTheLoopAndNothingRunsAfterIt) {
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

INSTANTIATE_TEST_SUITE_P(Toolkits, WindowContract, kToolkits, ToolkitName);

}  // namespace
}  // namespace contract
