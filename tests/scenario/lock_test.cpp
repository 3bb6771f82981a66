#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/texts.h"
#include "regions/main_window.h"
#include "tests/scenario/scenario.h"

namespace {

using namespace scenario;
namespace fs = std::filesystem;
namespace texts = app::texts;

const std::string kVirginia = "\xC3\xC0\xB9\xFA\xB8\xA5\xBC\xAA\xC4\xE1\xD1\xC7";  // 美国弗吉尼亚
const std::string kAutomatic = "\xD7\xD4\xB6\xAF";                                 // 自动

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string Success(const std::string& folder, const std::string& location,
                    const std::string& code) {
  return std::string(texts::kLockSuccessHead) + folder + std::string(texts::kLockSuccessMiddle) +
         location + "(" + code + ")";
}

// A temporary home folder that USERPROFILE points at while the test runs.
class LockTest : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    char pattern[] = "/tmp/quillmere-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
    root = home / "Documents" / "My Games" / "Rainbow Six - Siege";
    setenv("USERPROFILE", home.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("USERPROFILE");
    std::error_code ignored;
    fs::permissions(home, fs::perms::owner_all, ignored);
    fs::remove_all(home, ignored);
    Scenario::TearDown();
  }

  fs::path Account(const std::string& name, const char* ini) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    if (ini != nullptr) WriteFile(folder / "GameSettings.ini", ini);
    return folder / "GameSettings.ini";
  }

  void Lock(int row) {
    fake.QueueMenuChoice(kLockChoice);
    fake.RightClickList(regions::RegionList, row);
  }

  // The account folders in the file system's own order.
  std::vector<std::string> EnumerationOrder() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
      if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path home;
  fs::path root;
};

TEST_F(LockTest, EveryAccountWithSettingsIsWrittenAndReportedInEnumerationOrder) {
  const fs::path first = Account("{11111111-aaaa}", "[ONLINE]\r\nDataCenterHint=weu\r\nX=1\r\n");
  const fs::path second = Account(".hidden-account", "[AUDIO]\r\nVolume=3\r\n");
  Account("no-settings-here", nullptr);
  WriteFile(root / "plain-file.ini", "[ONLINE]\r\n");
  Lock(kVirginiaRow);

  EXPECT_EQ(ReadFile(first), "[ONLINE]\r\nDataCenterHint=eus\r\nX=1\r\n");
  EXPECT_EQ(ReadFile(second), "[AUDIO]\r\nVolume=3\r\n[ONLINE]\r\nDataCenterHint=eus\r\n");
  EXPECT_EQ(ReadFile(root / "plain-file.ini"), "[ONLINE]\r\n");
  std::vector<std::string> expected;
  for (const std::string& name : EnumerationOrder()) {
    if (name != "no-settings-here") expected.push_back(Success(name, kVirginia, "eus"));
  }
  std::vector<std::string> shown;
  for (const fake::Message& message : fake.Messages()) {
    EXPECT_EQ(message.title, texts::kLockSuccessTitle);
    EXPECT_EQ(message.flags, ui::kMessagePlain);
    shown.push_back(message.text);
  }
  EXPECT_EQ(shown, expected);
}

// Accounts last played with different generations of the game: each file gets the form that its
// own ONLINE section lists, and both boxes name the row that was locked.
TEST_F(LockTest, EachAccountGetsTheFormThatItsOwnGameLists) {
  const std::string today = "[ONLINE]\r\n; default (ping based)\r\n; playfab/eastus\r\n";
  const std::string older = "[ONLINE]\r\n; default 'ping based'\r\n; eus 'us east'\r\n";
  const fs::path todayFile = Account("today", (today + "DataCenterHint=default\r\n").c_str());
  const fs::path olderFile = Account("older", (older + "DataCenterHint=default\r\n").c_str());
  Lock(kVirginiaRow);

  EXPECT_EQ(ReadFile(todayFile), today + "DataCenterHint=playfab/eastus\r\n");
  EXPECT_EQ(ReadFile(olderFile), older + "DataCenterHint=eus\r\n");
  std::vector<std::string> expected;
  for (const std::string& name : EnumerationOrder()) {
    expected.push_back(Success(name, kVirginia, "eus"));
  }
  std::vector<std::string> shown;
  for (const fake::Message& message : fake.Messages()) shown.push_back(message.text);
  EXPECT_EQ(shown, expected);
}

TEST_F(LockTest, AFailedWriteIsReportedAndTheRunGoesOn) {
  const std::string original = "[ONLINE]\nDataCenterHint=weu\n";
  const fs::path readOnly = Account("read-only", original.c_str());
  chmod(readOnly.c_str(), 0444);
  fs::create_directories(root / "folder-as-file" / "GameSettings.ini");
  const fs::path good = Account("good", original.c_str());
  Lock(kDefaultRow);

  EXPECT_EQ(ReadFile(readOnly), original);
  EXPECT_TRUE(fs::is_directory(root / "folder-as-file" / "GameSettings.ini"));
  EXPECT_EQ(ReadFile(good), "[ONLINE]\nDataCenterHint=default\n");
  int failures = 0;
  for (const fake::Message& message : fake.Messages()) {
    if (message.title == texts::kErrorTitle) {
      EXPECT_EQ(message.text, texts::kLockFailure);
      ++failures;
    } else {
      EXPECT_EQ(message.text, Success("good", kAutomatic, "default"));
    }
  }
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(fake.Messages().size(), 3u);
}

TEST_F(LockTest, WithoutASettingsFolderNothingHappens) {
  fs::create_directories(home / "Documents");
  Lock(kVirginiaRow);
  EXPECT_TRUE(fake.Messages().empty());
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(LockTest, WithoutARowTheValueIsEmpty) {
  const fs::path file = Account("acc", "[ONLINE]\r\nDataCenterHint=eus\r\n");
  fake.ClickList(regions::RegionList, -1);
  Lock(-1);
  EXPECT_EQ(ReadFile(file), "[ONLINE]\r\nDataCenterHint=\r\n");
  ASSERT_EQ(fake.Messages().size(), 1u);
  EXPECT_EQ(fake.Messages()[0].text, Success("acc", "", ""));
  EXPECT_EQ(fake.Messages()[0].text.substr(fake.Messages()[0].text.size() - 4), ": ()");
}

// A write cut off after the original went and before the new file took its name leaves the only
// copy under the temporary name: the next lock puts it back and writes it.
TEST_F(LockTest, ALeftoverThatIsTheOnlyCopyIsPutBackAndWritten) {
  const fs::path folder = root / "acc";
  fs::create_directories(folder);
  WriteFile(folder / ".GameSettings.ini.quillmere-Ab12Cd", "[ONLINE]\r\nDataCenterHint=weu\r\n");
  // Leftovers that are no copy: an empty one, and one still without permissions (its write was
  // cut off before it was complete).
  Account("empty", nullptr);
  WriteFile(root / "empty" / ".GameSettings.ini.quillmere-Empty0", "");
  Account("cut", nullptr);
  WriteFile(root / "cut" / ".GameSettings.ini.quillmere-Cut000", "[ONLINE]\r\nData");
  chmod((root / "cut" / ".GameSettings.ini.quillmere-Cut000").c_str(), 0);
  Lock(kVirginiaRow);
  EXPECT_EQ(ReadFile(folder / "GameSettings.ini"), "[ONLINE]\r\nDataCenterHint=eus\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(root / "empty" / "GameSettings.ini"));
  EXPECT_FALSE(fs::exists(root / "cut" / "GameSettings.ini"));
  ASSERT_EQ(fake.Messages().size(), 1u);
  EXPECT_EQ(fake.Messages()[0].text, Success("acc", kVirginia, "eus"));
}

// The folder 誠閨acc (UTF-8 on disk) reaches the program as GBK D5 5C E9 7C: the second bytes
// are "\" and "|", which must not cut the name on its way back to the file system.
TEST_F(LockTest, FolderNamesWithGbkTrailBytesThatLookLikeSeparators) {
  const fs::path file = Account("誠閨acc", "[ONLINE]\r\n");
  Lock(kVirginiaRow);
  EXPECT_EQ(ReadFile(file), "[ONLINE]\r\nDataCenterHint=eus\r\n");
  ASSERT_EQ(fake.Messages().size(), 1u);
  EXPECT_EQ(fake.Messages()[0].text, Success("\xD5\x5C\xE9\x7C"
                                             "acc",
                                             kVirginia, "eus"));
}

}  // namespace
