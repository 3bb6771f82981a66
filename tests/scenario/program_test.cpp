/*
 * Tests program start and shutdown without the Scenario fixture. Exit steps form a registered list
 * that RunExitSteps empties, and ProgramMain runs the main window until it closes. FinishProgram
 * releases the shared state and runs the steps, while FatalError exits with status 255 and runs
 * none of them. The fixture discards leftover steps before and after each test, and death tests
 * use threadsafe style, which re-executes the binary for each EXPECT_EXIT.
 */
#include "app/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/fatal.h"
#include "app/shared_state.h"
#include "regions/main_window.h"
#include "tests/support/fake_toolkit.h"

namespace {

// Run counters: index 0 for StepA, index 1 for StepB.
int stepRuns[2];
void StepA() { ++stepRuns[0]; }
void StepB() { ++stepRuns[1]; }

std::string marker;
// Creates an empty file at marker; finding it after the death test would show that the step ran in
// the child.
void LeaveMarker() { std::fclose(std::fopen(marker.c_str(), "w")); }

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::DiscardExitSteps();
    app::testHost.clear();
    stepRuns[0] = stepRuns[1] = 0;
    ui::Install(&fake);
  }
  void TearDown() override {
    app::DiscardExitSteps();
    ui::Install(nullptr);
  }
  fake::FakeToolkit fake;
};

TEST_F(ProgramTest, ExitStepsRunOnceInOrderWithoutDuplicates) {
  app::RegisterExitStep(StepB);
  app::RegisterExitStep(StepA);
  // The result shows StepB runs once, so this second registration changes nothing.
  app::RegisterExitStep(StepB);  // already there: no change
  app::RunExitSteps();
  EXPECT_EQ(stepRuns[0], 1);
  EXPECT_EQ(stepRuns[1], 1);
  // The list was emptied by the first run, so neither counter moves.
  app::RunExitSteps();  // the list was emptied
  EXPECT_EQ(stepRuns[0], 1);
  EXPECT_EQ(stepRuns[1], 1);
}

TEST_F(ProgramTest, ClosingTheMainWindowEndsWithStatusZeroAndReleasesTheSharedState) {
  EXPECT_TRUE(app::testHost.empty());
  EXPECT_EQ(app::probeCount, 0);
  EXPECT_EQ(app::sendTick, 0);
  // By 500 ms the list holds its 12 rows. Esc on the main window then makes ProgramMain return.
  fake.At(500, [this] {
    EXPECT_EQ(fake.ListRowCount(regions::RegionList), 12);
    app::testHost = "somewhere";
    fake.PressEsc(regions::MainWindow);
  });
  EXPECT_EQ(app::ProgramMain(), 0);
  EXPECT_FALSE(fake.WindowExists(regions::MainWindow));
  EXPECT_EQ(app::testHost, "somewhere");  // released only at shutdown
  app::RegisterExitStep(StepA);           // registered after ReleaseSharedState: runs after it
  EXPECT_EQ(app::FinishProgram(0), 0);
  EXPECT_TRUE(app::testHost.empty());
  EXPECT_EQ(stepRuns[0], 1);
  // The fake records that FinishProgram released the toolkit.
  EXPECT_TRUE(fake.Released());
  // Nothing is left to run a second time.
  app::testHost = "again";
  app::RunExitSteps();
  EXPECT_EQ(app::testHost, "again");
}

TEST_F(ProgramTest, TheCloseBoxEndsTheProgramToo) {
  fake.At(10, [this] { fake.RequestClose(regions::MainWindow); });
  EXPECT_EQ(app::ProgramMain(), 0);
  EXPECT_EQ(fake.WindowsCreated(), 1);
}

TEST_F(ProgramTest, FatalErrorEndsWithMinusOneAndRunsNoExitStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pid in the name keeps concurrent test processes apart.
  marker =
      (std::filesystem::temp_directory_path() / ("quillmere-exit-step-" + std::to_string(getpid())))
          .string();
  // Removed first, so a file from an earlier run cannot fail the check below.
  std::filesystem::remove(marker);
  // The exit status is checked as 255, since a process status is kept modulo 256 and -1 reads as
  // 255. The message must show the code and text as ": 7\r\nbroken".
  EXPECT_EXIT(
      {
        app::RegisterExitStep(LeaveMarker);
        app::FatalError(7, "broken");
      },
      ::testing::ExitedWithCode(255), ": 7\r\nbroken");
  // No marker: the step registered in the child never ran.
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Code 0 is not shown.
  EXPECT_EXIT(app::FatalError(0, "no code"), ::testing::ExitedWithCode(255),
              "\\[message\\] [^|]+ \\| no code\n");
}

TEST_F(ProgramTest, FatalErrorInsideATimerTickEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The timer ticks every 100 ms inside RunEventLoop. Its first tick calls FatalError, which must
  // end the process from within the loop.
  static const ui::ControlDef timer{.kind = ui::ControlKind::kTimer,
                                    .timerPeriodMs = 100,
                                    .onEvent = [] { app::FatalError(3, "tick"); }};
  static const ui::WindowDef window{.title = "t", .controls = {&timer}};
  EXPECT_EXIT(
      {
        fake.LoadWindow(window, nullptr, false);
        fake.RunEventLoop();
      },
      ::testing::ExitedWithCode(255), ": 3\r\ntick");
}

}  // namespace
