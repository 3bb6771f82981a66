// Both builds write the same bytes: every settings file of tests/golden/ini goes through this
// build's own file layer (WriteIniValue), locked with the row eus in either of its forms, and must
// come out exactly as its ".after" file. The same source runs on Linux and, cross-built, on Windows
// and under Wine; the files lie beside the test program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/gb18030.h"
#include "settings/file_system.h"
#include "settings/region_lock.h"
#include "tests/support/test_data.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

app::Text AsText(const fs::path& path) {
  const std::u16string utf16 = path.u16string();
  return app::TextFromUtf16(utf16);
}

class IniGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("quillmere-golden-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
};

TEST_F(IniGoldenTest, EveryFileComesOutByteForByte) {
  std::vector<fs::path> cases;
  for (const fs::directory_entry& entry : fs::directory_iterator(tests::GoldenIniFolder())) {
    if (entry.path().extension() == ".before") cases.push_back(entry.path());
  }
  ASSERT_GE(cases.size(), 10u) << "the golden files are missing";
  const settings::IniValue eus = settings::DataCenterHintValue("eus");
  for (const fs::path& before : cases) {
    SCOPED_TRACE(before.filename().string());
    fs::path after = before;
    after.replace_extension(".after");
    const fs::path ini = folder_ / "GameSettings.ini";
    fs::copy_file(before, ini, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(settings::WriteIniValue(AsText(ini), "ONLINE", "DataCenterHint", eus));
    const std::string expected = Read(after);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(Read(ini) == expected) << "the written bytes differ from " << after.string();
    // Once more: nothing changes.
    ASSERT_TRUE(settings::WriteIniValue(AsText(ini), "ONLINE", "DataCenterHint", eus));
    EXPECT_TRUE(Read(ini) == expected);
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
  }
}

}  // namespace
