// Account folders by the thousand: 3,000 folders, every third with a settings file. Every file is
// written and reported once, in the file system's order, and the others are skipped silently.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tests/faults/fault_fixture.h"

namespace faults {
namespace {

// Makes 3,000 account folders under the settings root, every third holding a small settings file,
// then runs a single lock and checks its results. The expected boxes are listed from a directory
// iterator before the lock runs, so the test accepts whatever order the file system gives.
// Afterwards each settings file must read "eus" with its other lines unchanged and no temporary
// file left beside it, and folders without settings must gain no file.
constexpr int kFolders = 3000;
constexpr int kEvery = 3;  // every third folder holds GameSettings.ini

std::string Guid(int i) {
  char name[64];
  // The first group is 0x5eed0000 plus the index, so every name is unique; for example, i = 1
  // gives "{5eed0001-1f2e-4d3c-8b4a-0000000003d1}".
  std::snprintf(name, sizeof name, "{%08x-1f2e-4d3c-8b4a-%012x}", 0x5eed0000u + i, 977u * i);
  return name;
}

class ManyAccountsTest : public FaultTest {};

TEST_F(ManyAccountsTest, ThreeThousandFoldersOneBoxPerSettingsFileInEnumerationOrder) {
  std::set<std::string> withSettings;
  for (int i = 0; i < kFolders; ++i) {
    const bool settings = i % kEvery == 0;
    Account(Guid(i),
            settings ? "[ONLINE]\r\nDataCenterHint=weu\r\n[AUDIO]\r\nVolume=3\r\n" : nullptr);
    if (settings) withSettings.insert(Guid(i));
  }
  std::vector<std::string> expected;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (withSettings.count(name) != 0) expected.push_back(Success(name, kVirginia, "eus"));
  }
  // Every folder given a settings file must also have been listed by the iterator.
  ASSERT_EQ(expected.size(), withSettings.size());

  const auto start = std::chrono::steady_clock::now();
  Lock(kVirginiaRow);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::vector<std::string> shown;
  for (const fake::Message& message : fake.Messages()) {
    EXPECT_EQ(message.title, app::texts::kLockSuccessTitle);
    shown.push_back(message.text);
  }
  EXPECT_EQ(shown, expected);
  int written = 0;
  for (int i = 0; i < kFolders; ++i) {
    const fs::path file = root / Guid(i) / "GameSettings.ini";
    if (i % kEvery == 0) {
      // The comparison yields a bool, which adds 1 only on an exact byte match.
      written += ReadFile(file) == "[ONLINE]\r\nDataCenterHint=eus\r\n[AUDIO]\r\nVolume=3\r\n";
      EXPECT_EQ(TemporaryFiles(file.parent_path(), "GameSettings.ini"), std::vector<std::string>{});
    } else {
      EXPECT_FALSE(fs::exists(file)) << "a file was created in " << Guid(i);
    }
  }
  EXPECT_EQ(written, static_cast<int>(withSettings.size()));
  std::cout << kFolders << " folders, " << shown.size() << " boxes, " << written
            << " files written in " << seconds << " s\n";
  RecordProperty("lock_seconds", std::to_string(seconds));
}

}  // namespace
}  // namespace faults
