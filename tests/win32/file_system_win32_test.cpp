// The Windows file facilities of the region lock, on a scratch folder of the temporary folder.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "settings/file_system.h"
#include "settings/region_lock.h"

namespace {

namespace fs = std::filesystem;

class FileSystemWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "quillmere-fs-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string ReadIni(const std::string& path, const char* section, const char* key) {
    char value[256] = {};
    GetPrivateProfileStringA(section, key, "<none>", value, sizeof(value), path.c_str());
    return value;
  }
  std::string root_;
};

TEST_F(FileSystemWin32Test, ListsFoldersOnlyHiddenIncludedWithoutDotEntries) {
  fs::create_directory(root_ + "\\{GUID-1}");
  fs::create_directory(root_ + "\\with.dot");
  fs::create_directory(root_ + "\\hidden");
  SetFileAttributesA((root_ + "\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  WriteFile(root_ + "\\file.txt", "x");
  settings::FindHandle unused;
  app::TextArray names;
  // The lock passes a folder that ends in a separator and an empty sub-path: "\\\*.*".
  settings::ListSubfolders(root_ + "\\", "", false, names);
  std::set<std::string> found;
  for (std::int32_t i = 1; i <= names.Count(); ++i) found.insert(names.At(i));
  EXPECT_EQ(found, (std::set<std::string>{"{GUID-1}", "with.dot", "hidden"}));
}

TEST_F(FileSystemWin32Test, FirstEntryFindsTheFirstMatchAndAnExhaustedHandleIsClosed) {
  WriteFile(root_ + "\\a.txt", "x");
  fs::create_directory(root_ + "\\only");
  settings::FindHandle handle;
  std::set<std::string> folders;
  for (app::Text name = settings::FindFirstEntry(root_ + "\\*.*", settings::kDirectoryMask, handle);
       !name.empty(); name = settings::FindNextEntry(handle, settings::kDirectoryMask)) {
    folders.insert(name);
  }
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "only"}));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(settings::FindNextEntry(handle, settings::kDirectoryMask), "");
  EXPECT_EQ(settings::FindFirstEntry(root_ + "\\missing\\*.*", settings::kDirectoryMask, handle),
            "");
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(settings::FindFirstEntry(root_ + "\\a.txt", settings::kDirectoryMask, handle), "");
}

TEST_F(FileSystemWin32Test, EntryExistsForFilesAndFolders) {
  WriteFile(root_ + "\\GameSettings.ini", "");
  EXPECT_TRUE(settings::EntryExists(root_ + "\\GameSettings.ini"));
  EXPECT_TRUE(settings::EntryExists(root_));
  EXPECT_FALSE(settings::EntryExists(root_ + "\\nothing.ini"));
}

TEST_F(FileSystemWin32Test, WriteIniValueSetsTheKeyAndKeepsTheOthers) {
  const std::string ini = root_ + "\\GameSettings.ini";
  WriteFile(ini, "[DISPLAY]\r\nWidth=800\r\n[ONLINE]\r\nDataCenterHint=eus\r\nOther=1\r\n");
  EXPECT_TRUE(settings::WriteIniValue(ini, "ONLINE", "DataCenterHint", "wja"));
  EXPECT_EQ(ReadIni(ini, "ONLINE", "DataCenterHint"), "wja");
  EXPECT_EQ(ReadIni(ini, "ONLINE", "Other"), "1");
  EXPECT_EQ(ReadIni(ini, "DISPLAY", "Width"), "800");
  const std::string bare = root_ + "\\bare.ini";
  WriteFile(bare, "[DISPLAY]\r\nWidth=800\r\n");
  EXPECT_TRUE(settings::WriteIniValue(bare, "ONLINE", "DataCenterHint", "default"));
  EXPECT_EQ(ReadIni(bare, "ONLINE", "DataCenterHint"), "default");
}

TEST_F(FileSystemWin32Test, AFolderNamedLikeTheSettingsFileCannotBeWritten) {
  const std::string ini = root_ + "\\GameSettings.ini";
  fs::create_directory(ini);
  EXPECT_TRUE(settings::EntryExists(ini));
  EXPECT_FALSE(settings::WriteIniValue(ini, "ONLINE", "DataCenterHint", "eus"));
}

TEST_F(FileSystemWin32Test, HomeFolderIsUserProfile) {
  const std::string saved = settings::ReadEnvVar("USERPROFILE");
  _putenv_s("USERPROFILE", root_.c_str());
  EXPECT_EQ(settings::HomeFolder(), root_);
  _putenv_s("USERPROFILE", "");
  EXPECT_EQ(settings::HomeFolder(), "");
  _putenv_s("USERPROFILE", saved.c_str());
}

}  // namespace
