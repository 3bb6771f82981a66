// The Windows file facilities of the region lock, on a scratch folder of the temporary folder.
// They run at code page 1252 and at 936: every name here must work at both.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/gb18030.h"
#include "settings/file_system.h"
#include "settings/region_lock.h"

namespace {

namespace fs = std::filesystem;

// Folder names that the ANSI code page of a Western or a Chinese Windows cannot spell, and one with
// a GBK trail byte that looks like a separator.
const std::wstring kKorean = L"\uD55C\uAD6D\uC5B4";  // 한국어
const std::wstring kEmoji = L"\U0001F600 account";
const std::wstring kChinese = L"\u8AA0\u4E2D";  // 誠中

app::Text Text(const std::wstring& wide) {
  return app::TextFromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

constexpr char kBefore[] = "[ONLINE]\r\nDataCenterHint=eus\r\n";
constexpr char kAfter[] = "[ONLINE]\r\nDataCenterHint=wja\r\n";

class FileSystemWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            (L"quillmere-fs-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             fs::path(::testing::UnitTest::GetInstance()->current_test_info()->name()).wstring());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root_, ignored);
  }

  // A GameSettings.ini holding kBefore in a new folder of the root.
  fs::path Account(const std::wstring& name) {
    fs::create_directories(root_ / name);
    const fs::path ini = root_ / name / L"GameSettings.ini";
    Write(ini, kBefore);
    return ini;
  }

  bool Lock(const fs::path& ini) {
    return settings::WriteIniValue(Text(ini.wstring()), "ONLINE", "DataCenterHint", "wja");
  }

  std::set<std::wstring> Entries(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().wstring());
    }
    return names;
  }

  fs::path root_;
};

TEST_F(FileSystemWin32Test, ListsFoldersOnlyHiddenIncludedWithoutDotEntriesWhateverTheirNames) {
  for (const wchar_t* name :
       {L"{GUID-1}", L"with.dot", L"hidden", kKorean.c_str(), kEmoji.c_str(), kChinese.c_str()}) {
    fs::create_directory(root_ / name);
  }
  SetFileAttributesW((root_ / L"hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  Write(root_ / L"file.txt", "x");
  app::TextArray names;
  // The lock passes a folder that ends in a separator and an empty sub-path: "\\\*.*".
  settings::ListSubfolders(Text(root_.wstring()) + "\\", "", false, names);
  std::set<app::Text> found;
  for (std::int32_t i = 1; i <= names.Count(); ++i) found.insert(names.At(i));
  EXPECT_EQ(found, (std::set<app::Text>{"{GUID-1}", "with.dot", "hidden", Text(kKorean),
                                        Text(kEmoji), Text(kChinese)}));
}

TEST_F(FileSystemWin32Test, FirstEntryFindsTheFirstMatchAndAnExhaustedHandleIsClosed) {
  const app::Text root = Text(root_.wstring());
  Write(root_ / L"a.txt", "x");
  fs::create_directory(root_ / L"only");
  settings::FindHandle handle;
  std::set<std::string> folders;
  for (app::Text name = settings::FindFirstEntry(root + "\\*.*", settings::kDirectoryMask, handle);
       !name.empty(); name = settings::FindNextEntry(handle, settings::kDirectoryMask)) {
    folders.insert(name);
  }
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "only"}));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(settings::FindNextEntry(handle, settings::kDirectoryMask), "");
  EXPECT_EQ(settings::FindFirstEntry(root + "\\missing\\*.*", settings::kDirectoryMask, handle),
            "");
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(settings::FindFirstEntry(root + "\\a.txt", settings::kDirectoryMask, handle), "");
}

TEST_F(FileSystemWin32Test, EntryExistsForFilesAndFolders) {
  const fs::path ini = Account(kEmoji);
  EXPECT_TRUE(settings::EntryExists(Text(ini.wstring())));
  EXPECT_TRUE(settings::EntryExists(Text(root_.wstring())));
  EXPECT_FALSE(settings::EntryExists(Text((root_ / L"nothing.ini").wstring())));
}

TEST_F(FileSystemWin32Test, WritesUnderNamesNoAnsiCodePageSpells) {
  for (const std::wstring& name : {kKorean, kEmoji, kChinese}) {
    SCOPED_TRACE(Text(name));
    const fs::path ini = Account(name);
    EXPECT_TRUE(Lock(ini));
    EXPECT_EQ(Read(ini), kAfter);
  }
}

TEST_F(FileSystemWin32Test, ARelativePathIsWrittenToo) {
  const fs::path ini = Account(L"relative");
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(root_.c_str());
  EXPECT_TRUE(
      settings::WriteIniValue("relative\\GameSettings.ini", "ONLINE", "DataCenterHint", "wja"));
  SetCurrentDirectoryW(saved);
  EXPECT_EQ(Read(ini), kAfter);
}

TEST_F(FileSystemWin32Test, KeepsHiddenAndSystemAndLeavesNothingBeside) {
  const fs::path ini = Account(L"account");
  SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(Lock(ini));
  EXPECT_EQ(Read(ini), kAfter);
  WIN32_FILE_ATTRIBUTE_DATA after = {};
  GetFileAttributesExW(ini.c_str(), GetFileExInfoStandard, &after);
  EXPECT_EQ(after.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(Entries(root_ / L"account"), (std::set<std::wstring>{L"GameSettings.ini"}));
}

TEST_F(FileSystemWin32Test, ReadOnlyOrHeldFilesFailAndStayAsTheyWere) {
  {
    SCOPED_TRACE("the read-only attribute");
    const fs::path ini = Account(L"read-only");
    SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(Lock(ini));
    EXPECT_EQ(Read(ini), kBefore);
    EXPECT_NE(GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(Entries(root_ / L"read-only"), (std::set<std::wstring>{L"GameSettings.ini"}));
  }
  // Open in another program: without sharing, and shared for reading only (a reader that does not
  // let it be replaced meanwhile).
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    SCOPED_TRACE(share);
    const std::wstring name = L"held-" + std::to_wstring(share);
    const fs::path ini = Account(name);
    const HANDLE held = CreateFileW(ini.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Lock(ini));
    CloseHandle(held);
    EXPECT_EQ(Read(ini), kBefore);
    EXPECT_EQ(Entries(root_ / name), (std::set<std::wstring>{L"GameSettings.ini"}));
    EXPECT_TRUE(Lock(ini)) << "once it is closed";
  }
}

TEST_F(FileSystemWin32Test, AFolderNamedLikeTheSettingsFileCannotBeWritten) {
  const fs::path ini = root_ / L"GameSettings.ini";
  fs::create_directory(ini);
  EXPECT_TRUE(settings::EntryExists(Text(ini.wstring())));
  EXPECT_FALSE(Lock(ini));
}

TEST_F(FileSystemWin32Test, ClearsItsOwnLeftoversButNoOtherFile) {
  const fs::path ini = Account(L"account");
  Write(root_ / L"account" / L".GameSettings.ini.quillmere-Ab12Cd", "left over");
  Write(root_ / L"account" / L".GameSettings.ini.backup", "the user's own");
  ASSERT_TRUE(Lock(ini));
  EXPECT_EQ(Entries(root_ / L"account"),
            (std::set<std::wstring>{L"GameSettings.ini", L".GameSettings.ini.backup"}));
}

TEST_F(FileSystemWin32Test, OneFolderHasOneIdentityHoweverItIsSpelt) {
  fs::create_directories(root_ / kKorean / L"inner");
  fs::create_directory(root_ / L"other");
  const app::Text root = Text(root_.wstring());
  const std::string identity = settings::EntryIdentity(root + "\\" + Text(kKorean));
  EXPECT_FALSE(identity.empty());
  EXPECT_EQ(settings::EntryIdentity(root + "\\\\" + Text(kKorean) + "\\inner\\.."), identity);
  EXPECT_NE(settings::EntryIdentity(root + "\\other"), identity);
  EXPECT_EQ(settings::EntryIdentity(root + "\\missing"), "");
}

TEST_F(FileSystemWin32Test, HomeIsUserProfileAndTheShellHasADocumentsFolder) {
  const app::Text saved = settings::ReadEnvVar("USERPROFILE");
  SetEnvironmentVariableW(L"USERPROFILE", (root_ / kEmoji).c_str());
  EXPECT_EQ(settings::HomeFolder(), Text((root_ / kEmoji).wstring()));
  SetEnvironmentVariableW(L"USERPROFILE", nullptr);
  EXPECT_EQ(settings::HomeFolder(), "");
  SetEnvironmentVariableW(L"USERPROFILE", std::wstring(saved.begin(), saved.end()).c_str());
  const app::Text documents = settings::ShellDocumentsFolder();
  EXPECT_FALSE(documents.empty());
  EXPECT_TRUE(settings::EntryExists(documents));
}

}  // namespace
