// Settings roots and account entries that are symbolic-link loops: no crash, no hang (an alarm
// ends the process if the lock never returns), no box where nothing can be written, and the one
// "错误" box where a settings file's name is a loop.

#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/faults/fault_fixture.h"

namespace faults {
namespace {

namespace texts = app::texts;

constexpr unsigned kHangSeconds = 30;

struct LoopCase {
  const char* what;
  // Lays the loop out under home; root is home's settings root.
  std::function<void(const fs::path& home, const fs::path& root)> layOut;
  std::vector<std::string> titles;  // the boxes expected, in order
};

const std::string kError(texts::kErrorTitle);
const std::string kSuccess(texts::kLockSuccessTitle);

const std::vector<LoopCase> kLoops = {
    {"the settings root links to itself",
     [](const fs::path&, const fs::path& root) {
       fs::create_directories(root.parent_path());
       fs::create_directory_symlink(root.filename(), root);
     },
     {}},
    {"the settings root is a loop of two links",
     [](const fs::path&, const fs::path& root) {
       fs::create_directories(root.parent_path());
       fs::create_directory_symlink("loop-b", root);
       fs::create_directory_symlink(root.filename(), root.parent_path() / "loop-b");
     },
     {}},
    {"My Games links to itself",
     [](const fs::path& home, const fs::path&) {
       fs::create_directories(home / "Documents");
       fs::create_directory_symlink("My Games", home / "Documents" / "My Games");
     },
     {}},
    {"Documents and My Games lead to each other",
     [](const fs::path& home, const fs::path&) {
       fs::create_directories(home);
       fs::create_directory_symlink("Documents/My Games", home / "Documents");
     },
     {}},
    {"an account folder links to itself beside a real account",
     [](const fs::path&, const fs::path& root) {
       fs::create_directories(root / "real");
       WriteFile(root / "real" / "GameSettings.ini", "[ONLINE]\r\n");
       fs::create_directory_symlink("self", root / "self");
     },
     {kSuccess}},
    {"an account folder links back to the settings root",
     [](const fs::path&, const fs::path& root) {
       fs::create_directories(root / "real");
       WriteFile(root / "real" / "GameSettings.ini", "[ONLINE]\r\n");
       fs::create_directory_symlink("..", root / "up");
       fs::create_directory_symlink(".", root / "here");
     },
     {kSuccess}},
    {"GameSettings.ini links to itself",
     [](const fs::path&, const fs::path& root) {
       fs::create_directories(root / "acc");
       fs::create_symlink("GameSettings.ini", root / "acc" / "GameSettings.ini");
     },
     {kError}},
};

class SymlinkLoopTest : public FaultTest {};

TEST_F(SymlinkLoopTest, LoopsEndWithoutCrashHangOrStrayBox) {
  for (const LoopCase& loop : kLoops) {
    SCOPED_TRACE(loop.what);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    loop.layOut(home, root);
    const std::size_t before = fake.Messages().size();
    alarm(kHangSeconds);  // SIGALRM ends the test process if the lock hangs
    Lock(kVirginiaRow);
    alarm(0);
    std::vector<std::string> titles;
    for (std::size_t i = before; i < fake.Messages().size(); ++i) {
      titles.push_back(fake.Messages()[i].title);
      if (fake.Messages()[i].title == kError) {
        EXPECT_EQ(fake.Messages()[i].text, texts::kLockFailure);
      }
    }
    EXPECT_EQ(titles, loop.titles);
  }
  EXPECT_TRUE(fake.WindowExists(regions::MainWindow));
}

}  // namespace
}  // namespace faults
