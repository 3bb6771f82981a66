// GBK characters whose second byte is "\" (誠 D5 5C) or "|" (閨 E9 7C) in every part of the path
// that the lock builds. On disk the names are UTF-8; the program sees the folders' names as GBK.
// The account folder with such a character before other text is covered by the scenario tests;
// here the character stands last (right before the "\" that the lock joins after it), alone,
// doubled, and in the home folder.

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/faults/fault_fixture.h"

namespace faults {
namespace {

struct NameCase {
  const char* onDisk;  // UTF-8
  const char* gbk;     // what the success box shows
};

const NameCase kNames[] = {
    {"acc誠", "acc\xD5\x5C"},                          // "\" as the last byte of the name
    {"acc閨", "acc\xE9\x7C"},                          // "|" as the last byte
    {"誠", "\xD5\x5C"},                                // the name is one such character
    {"誠誠閨閨", "\xD5\x5C\xD5\x5C\xE9\x7C\xE9\x7C"},  // runs of them
    {"閨誠", "\xE9\x7C\xD5\x5C"},
};

class NamesTest : public FaultTest {};

TEST_F(NamesTest, AccountFoldersEndingInATrailByteThatLooksLikeASeparator) {
  for (const NameCase& name : kNames) {
    Account(name.onDisk, "[ONLINE]\r\nDataCenterHint=weu\r\n");
  }
  Lock(kVirginiaRow);
  std::vector<std::string> shown;
  for (const fake::Message& message : fake.Messages()) shown.push_back(message.text);
  for (const NameCase& name : kNames) {
    SCOPED_TRACE(name.onDisk);
    EXPECT_EQ(ReadFile(root / name.onDisk / "GameSettings.ini"),
              "[ONLINE]\r\nDataCenterHint=eus\r\n");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), Success(name.gbk, kVirginia, "eus")), 1);
  }
  EXPECT_EQ(shown.size(), std::size(kNames));
}

// The home folder itself holds such characters: USERPROFILE carries the name as the system gives
// it (UTF-8 on Linux), and the settings file under it is written like any other.
TEST_F(NamesTest, HomeFolderWithTrailBytesThatLookLikeSeparators) {
  SetHome(scratch / "用户誠閨");
  const fs::path file = Account("acc", "[ONLINE]\r\nDataCenterHint=weu\r\n");
  Lock(kVirginiaRow);
  EXPECT_EQ(ReadFile(file), "[ONLINE]\r\nDataCenterHint=eus\r\n");
  ASSERT_EQ(fake.Messages().size(), 1u);
  EXPECT_EQ(fake.Messages()[0].text, Success("acc", kVirginia, "eus"));
}

}  // namespace
}  // namespace faults
