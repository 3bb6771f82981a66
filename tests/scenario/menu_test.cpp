/*
 * Checks the main window's right-click menu on the region list. The lock entry's caption is built
 * from the clicked row's location, and the test entry refuses the loop-back row but otherwise
 * opens the latency window modally. The about entry starts a program. A choice is queued with
 * QueueMenuChoice before RightClickList shows the popup and picks it; with nothing queued, the
 * popup is recorded and dismissed.
 */
#include <gtest/gtest.h>

#include "app/shared_state.h"
#include "app/texts.h"
#include "latency/latency_window.h"
#include "regions/main_window.h"
#include "tests/scenario/scenario.h"

namespace {

using namespace scenario;
namespace texts = app::texts;

using MenuTest = Scenario;

const std::string kDublin = "\xB0\xAE\xB6\xFB\xC0\xBC\xB6\xBC\xB0\xD8\xC1\xD6";  // 爱尔兰都柏林

TEST_F(MenuTest, ARightClickOnARowShowsItsLocationInTheLockEntry) {
  fake.RightClickList(regions::RegionList, kDublinRow);
  ASSERT_EQ(fake.Popups().size(), 1u);
  // Caption order matches kLockChoice, kTestChoice and kAboutChoice at positions 0, 1 and 2.
  EXPECT_EQ(fake.Popups()[0].captions,
            (std::vector<std::string>{std::string(texts::kLockCaptionPrefix) + kDublin,
                                      std::string(texts::kMenuLatencyTest),
                                      std::string(texts::kMenuAbout)}));
  EXPECT_EQ(fake.ListSelectedRow(regions::RegionList), kDublinRow);
  // Dismissed: nothing ran, and the caption stays until the next right-click.
  EXPECT_TRUE(fake.Messages().empty());
  // The caption is kept on the main window's menu entry, not only in the recorded popup.
  EXPECT_EQ(fake.MenuCaption(regions::MainWindow, regions::LockEntry()),
            std::string(texts::kLockCaptionPrefix) + kDublin);
  fake.RightClickList(regions::RegionList, kVirginiaRow);
  EXPECT_EQ(fake.Popups()[1].captions[0], std::string(texts::kLockCaptionPrefix) +
                                              "\xC3\xC0\xB9\xFA\xB8\xA5\xBC\xAA\xC4\xE1\xD1\xC7");
}

TEST_F(MenuTest, ARightClickWhereNoRowLiesShowsTheBarePrefix) {
  fake.RightClickList(regions::RegionList, -1);
  ASSERT_EQ(fake.Popups().size(), 1u);
  // With no row under the cursor, nothing follows the prefix.
  EXPECT_EQ(fake.Popups()[0].captions[0], texts::kLockCaptionPrefix);
}

TEST_F(MenuTest, TheLoopBackRowIsRefused) {
  fake.QueueMenuChoice(kTestChoice);
  fake.RightClickList(regions::RegionList, kDefaultRow);
  ASSERT_EQ(fake.Messages().size(), 1u);
  EXPECT_EQ(fake.Messages()[0].text, "Are you kidding?");
  EXPECT_EQ(fake.Messages()[0].title, "???");
  EXPECT_EQ(fake.Messages()[0].flags, ui::kMessagePlain);
  // The refusal creates no latency window; the only window created is the main one.
  EXPECT_EQ(fake.WindowsCreated(), 1);
  // The row's host is stored before the refusal is shown.
  EXPECT_EQ(app::testHost, "127.0.0.1");
  EXPECT_EQ(fake.ListSelectedRow(regions::RegionList), kDefaultRow);
}

TEST_F(MenuTest, TheTestEntryOpensTheLatencyWindowModallyWithTheRowsHost) {
  bool sawModal = false;
  // Runs while the modal window's loop is active. The right-click inside it must not open a second
  // popup, as the popup count of 1 below shows.
  fake.At(500, [&] {
    sawModal = fake.IsModal(latency::LatencyWindow);
    // The main window takes no input meanwhile.
    fake.RightClickList(regions::RegionList, kDefaultRow);
    fake.RequestClose(latency::LatencyWindow);  // still in its first second: allowed
  });
  app::testHost = "previous";
  fake.QueueMenuChoice(kTestChoice);
  fake.RightClickList(regions::RegionList, kDublinRow);
  EXPECT_TRUE(sawModal);
  EXPECT_EQ(fake.Popups().size(), 1u);
  EXPECT_EQ(fake.ListSelectedRow(regions::RegionList), kDublinRow);
  EXPECT_FALSE(fake.WindowExists(latency::LatencyWindow));
  // testHost is replaced by the clicked row's host cell, dropping the earlier "previous".
  EXPECT_EQ(app::testHost, Cell(kDublinRow, regions::kHostColumn));
  EXPECT_TRUE(fake.Sent().empty());  // closed before the first probe
}

TEST_F(MenuTest, AboutStartsTheHomePageWithoutWaiting) {
  fake.programStarts = false;  // a failure is silent
  fake.QueueMenuChoice(kAboutChoice);
  fake.RightClickList(regions::RegionList, -1);
  ASSERT_EQ(fake.ProgramsRun().size(), 1u);
  EXPECT_EQ(fake.ProgramsRun()[0], "explorer.exe " + std::string(regions::kHomePage));
  EXPECT_TRUE(fake.Messages().empty());
}

}  // namespace
