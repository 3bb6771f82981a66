/*
 * Checks the region list that the main window fills at start, and the parser FillRegionListFrom
 * that fills it. It expects twelve rows in table order with code, location and host columns, one
 * row per CRLF-separated line of pipe-separated fields, and a fatal exit for a line with fewer
 * than three fields. Tests that parse their own table destroy the main window first and load a
 * window holding only the list.
 */
#include <gtest/gtest.h>

#include "app/texts.h"
#include "regions/main_window.h"
#include "tests/scenario/scenario.h"

namespace {

using regions::kCodeColumn;
using regions::kHostColumn;
using regions::kLocationColumn;
using scenario::Scenario;

using RegionListTest = Scenario;

TEST_F(RegionListTest, TheListHoldsTheTwelveRowsInTableOrder) {
  EXPECT_EQ(fake.ListRowCount(regions::RegionList), 12);
  EXPECT_EQ(Cell(0, kCodeColumn), "default");
  EXPECT_EQ(Cell(0, kLocationColumn), "\xD7\xD4\xB6\xAF");  // 自动
  EXPECT_EQ(Cell(0, kHostColumn), "127.0.0.1");
  EXPECT_EQ(Cell(11, kCodeColumn), "wja");
  EXPECT_EQ(Cell(11, kLocationColumn), "\xC8\xD5\xB1\xBE\xB6\xAB\xBE\xA9");  // 日本东京
  // 巴西圣保罗: the code, not the token of its host name.
  EXPECT_EQ(Cell(5, kLocationColumn), "\xB0\xCD\xCE\xF7\xCA\xA5\xB1\xA3\xC2\xDE");
  EXPECT_EQ(Cell(5, kCodeColumn), "sbr");
  EXPECT_EQ(Cell(5, kHostColumn), "xblcxplatqos-brs-9-18-2-0.cloudapp.net");
  // Nothing is selected at start, and a cell of row -1 reads as empty.
  EXPECT_EQ(fake.ListSelectedRow(regions::RegionList), -1);
  EXPECT_EQ(Cell(-1, kCodeColumn), "");
}

TEST_F(RegionListTest, TheWindowIsAsDefined) {
  EXPECT_EQ(regions::MainWindow.title, app::texts::kMainWindowTitle);
  EXPECT_EQ(regions::MainWindow.outerWidth, 248);
  EXPECT_EQ(regions::MainWindow.outerHeight, 278);
  EXPECT_TRUE(fake.EscCloses(regions::MainWindow));
  EXPECT_TRUE(fake.CloseControls(regions::MainWindow));
  ASSERT_EQ(regions::RegionList.columns.size(), 3u);
  // The third column, the host, has width 0.
  EXPECT_EQ(regions::RegionList.columns[2].width, 0);
}

TEST_F(RegionListTest, ATrailingLineBreakAddsNoRow) {
  fake.DestroyWindow(regions::MainWindow);
  static const ui::WindowDef window{.controls = {&regions::RegionList}};
  ASSERT_TRUE(fake.LoadWindow(window, nullptr, false));
  // The trailing CRLF adds no empty third row. The fourth field "extra" is accepted, and "f" still
  // lands in the host column.
  regions::FillRegionListFrom("a|b|c\r\nd|e|f|extra\r\n");
  EXPECT_EQ(fake.ListRowCount(regions::RegionList), 2);
  EXPECT_EQ(Cell(1, kHostColumn), "f");
}

// A malformed table ends the program with code 1. The fatal box reports how many rows the list
// held by then: a line with one or two fields has been inserted, an empty line has not.
TEST_F(RegionListTest, MalformedTablesEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* why;
    const char* table;
    const char* rowsAtFatal;
  };
  // "a|b|c\r\nd|e": the first line is a full row and the two-field line is inserted before the
  // fatal box, so rows=2. An empty line is never inserted, so the middle case stops at rows=1.
  const Case cases[] = {
      {"two fields", "a|b|c\r\nd|e", "rows=2"},
      {"one field", "d", "rows=1"},
      {"empty line in the middle", "a|b|c\r\n\r\nd|e|f", "rows=1"},
      {"empty first line", "\r\na|b|c", "rows=0"},
  };
  fake.DestroyWindow(regions::MainWindow);
  static const ui::WindowDef window{.controls = {&regions::RegionList}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case runs in its own child process, so the list starts empty every time.
    EXPECT_EXIT(
        {
          fake.LoadWindow(window, nullptr, false);
          fake.onMessage = [this](std::size_t) {
            // Printed when the fatal box appears, so the death-test pattern can match the row
            // count after the ": 1\r\n" line and the message line.
            std::fprintf(stderr, "rows=%d\n", fake.ListRowCount(regions::RegionList));
          };
          regions::FillRegionListFrom(c.table);
        },
        ::testing::ExitedWithCode(255), std::string(": 1\r\n[^\n]*\n") + c.rowsAtFatal);
  }
}

}  // namespace
