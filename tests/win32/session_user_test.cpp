// The desktop session's user when the program runs as another account: whose Documents folders the
// lock visits as well. The session's user comes from the seam; the rest (the profile list, the
// user's hive and environment) is the registry, written here as Windows keeps it.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/gb18030.h"
#include "app/texts.h"
#include "settings/file_system.h"
#include "settings/session_user_win32.h"
#include "tests/scenario/scenario.h"

namespace {

namespace fs = std::filesystem;
namespace texts = app::texts;
namespace win32 = settings::win32;

// A user of this machine who is not the one the tests run as.
constexpr wchar_t kOtherSid[] = L"S-1-5-21-1111-2222-3333-1001";
const std::wstring kProfileKey =
    std::wstring(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + kOtherSid;
const std::wstring kShellFoldersKey =
    std::wstring(kOtherSid) +
    L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
const std::wstring kEnvironmentKey = std::wstring(kOtherSid) + L"\\Environment";

app::Text Text(const std::wstring& wide) { return app::TextFromWide(wide); }

void SetRegistryText(HKEY root, const std::wstring& key, const wchar_t* name,
                     const std::wstring& value) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                            nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(opened, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

bool EnablePrivilege(const wchar_t* name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const bool enabled = LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid) &&
                       AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                       GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return enabled;
}

// The other user's own hive under HKEY_USERS, as Windows loads it while they are signed in.
// Windows makes no key there but by loading a hive file (which needs the backup and restore
// privileges of an administrator); Wine makes one as any other key.
class UserHive {
 public:
  explicit UserHive(const fs::path& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_USERS, kOtherSid, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      RegCloseKey(key);
      ready_ = true;
      return;
    }
    const fs::path file = folder / L"hive.dat";
    HKEY app = nullptr;
    if (!EnablePrivilege(SE_BACKUP_NAME) || !EnablePrivilege(SE_RESTORE_NAME)) {
      error_ = ERROR_PRIVILEGE_NOT_HELD;
      return;
    }
    // A new application hive makes the file.
    error_ = static_cast<DWORD>(RegLoadAppKeyW(file.c_str(), &app, KEY_ALL_ACCESS, 0, 0));
    if (error_ != ERROR_SUCCESS) return;
    RegCloseKey(app);
    // The application hive goes with its last key, a moment later on a busy system.
    for (int tries = 0; tries < 40; ++tries) {
      error_ = static_cast<DWORD>(RegLoadKeyW(HKEY_USERS, kOtherSid, file.c_str()));
      if (error_ != ERROR_SHARING_VIOLATION) break;
      Sleep(50);
    }
    loaded_ = ready_ = error_ == ERROR_SUCCESS;
  }
  ~UserHive() {
    if (!loaded_) {
      RegDeleteTreeW(HKEY_USERS, kOtherSid);
      return;
    }
    // Keys that Windows itself opened in the hive close a moment later.
    LSTATUS unloaded = ERROR_SUCCESS;
    for (int tries = 0; tries < 100; ++tries) {
      unloaded = RegUnLoadKeyW(HKEY_USERS, kOtherSid);
      if (unloaded == ERROR_SUCCESS) break;
      Sleep(50);
    }
    if (unloaded != ERROR_SUCCESS)
      ADD_FAILURE() << "the test user's hive stays loaded: " << unloaded;
  }
  UserHive(const UserHive&) = delete;
  UserHive& operator=(const UserHive&) = delete;

  bool ready() const { return ready_; }
  DWORD error() const { return error_; }

 private:
  bool ready_ = false;
  bool loaded_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

bool ThrowawayMachine() {
  return GetEnvironmentVariableW(L"QUILLMERE_THROWAWAY_MACHINE", nullptr, 0) != 0;
}

// A user of the machine's profile list who is not the one the tests run as, with a hive of their
// own: what Windows keeps of a signed-in user. The tests write the machine's profile list, and so
// run only where the machine is thrown away afterwards.
class SessionUserTest : public scenario::Scenario {
 protected:
  void SetUp() override {
    if (!ThrowawayMachine()) {
      GTEST_SKIP() << "adds a test user to the machine's profile list: runs only on a throwaway "
                      "machine (QUILLMERE_THROWAWAY_MACHINE)";
    }
    Scenario::SetUp();
    root_ = fs::temp_directory_path() /
            (L"quillmere-session-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             fs::path(::testing::UnitTest::GetInstance()->current_test_info()->name()).wstring());
    fs::create_directories(root_ / L"me");
    hive_ = std::make_unique<UserHive>(root_);
    ASSERT_TRUE(hive_->ready()) << "cannot load a hive for the test user: error " << hive_->error();
    profile_ = root_ / L"\u5F20\u4E09";  // 张三
    SetEnvironmentVariableW(L"USERPROFILE", (root_ / L"me").c_str());
    SetRegistryText(HKEY_LOCAL_MACHINE, kProfileKey, L"ProfileImagePath", profile_.wstring());
  }
  void TearDown() override {
    if (root_.empty()) return;  // skipped
    win32::testing::SetSessionUserSid(L"");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProfileKey.c_str());
    hive_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    Scenario::TearDown();
  }

  fs::path root_;
  fs::path profile_;
  std::unique_ptr<UserHive> hive_;
};

// Run as the user signed in to the session (no elevation as another account), the lock has no
// other places to visit.
TEST(SessionUser, TheSameUserAddsNothing) {
  const std::wstring me = win32::ProcessUserSid();
  ASSERT_FALSE(me.empty());
  const std::wstring session = win32::SessionUserSid();
  if (session.empty()) GTEST_SKIP() << "no user is signed in to this session";
  if (session != me) GTEST_SKIP() << "runs as another account than the session's user";
  EXPECT_TRUE(settings::SessionUserDocumentsFolders().empty());
}

TEST_F(SessionUserTest, AnotherUsersDocumentsAsTheirExplorerNamesThem) {
  SetRegistryText(HKEY_USERS, kEnvironmentKey, L"OneDrive", profile_.wstring() + L"\\OneDrive");
  const std::wstring profile = profile_.wstring();
  struct Case {
    const wchar_t* personal;  // User Shell Folders\Personal; null: not set
    std::vector<std::wstring> folders;
  };
  const Case cases[] = {
      {nullptr, {profile + L"\\Documents"}},
      {L"%USERPROFILE%\\OneDrive\\Documents",
       {profile + L"\\Documents", profile + L"\\OneDrive\\Documents"}},
      // Their own variables, not this process's.
      {L"%OneDrive%\\Documents", {profile + L"\\Documents", profile + L"\\OneDrive\\Documents"}},
      {L"%SystemDrive%\\Docs", {profile + L"\\Documents", L"C:\\Docs"}},
      // A variable of theirs that is not known here: the folder cannot be told.
      {L"%HOMEPATH%\\Documents", {profile + L"\\Documents"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.personal != nullptr ? Text(c.personal) : "not set");
    RegDeleteTreeW(HKEY_USERS, kShellFoldersKey.c_str());
    if (c.personal != nullptr)
      SetRegistryText(HKEY_USERS, kShellFoldersKey, L"Personal", c.personal);
    EXPECT_EQ(win32::DocumentsFoldersOf(kOtherSid), c.folders);
  }
  EXPECT_TRUE(win32::DocumentsFoldersOf(L"S-1-5-21-1111-2222-3333-9999").empty())
      << "a user without a profile";

  win32::testing::SetSessionUserSid(kOtherSid);
  std::vector<app::Text> expected;
  for (const std::wstring& folder : win32::DocumentsFoldersOf(kOtherSid)) {
    expected.push_back(Text(folder));
  }
  EXPECT_EQ(settings::SessionUserDocumentsFolders(), expected);
}

// The lock run as another account writes the signed-in user's accounts too, after its own, and
// each folder once.
TEST_F(SessionUserTest, TheLockWritesTheSignedInUsersAccounts) {
  SetRegistryText(HKEY_USERS, kShellFoldersKey, L"Personal", L"%USERPROFILE%\\OneDrive\\Documents");
  win32::testing::SetSessionUserSid(kOtherSid);
  const fs::path games = fs::path(L"My Games") / L"Rainbow Six - Siege";
  const std::vector<fs::path> accounts = {
      root_ / L"me" / L"Documents" / games / L"mine", profile_ / L"Documents" / games / L"theirs",
      profile_ / L"OneDrive" / L"Documents" / games / L"synced"};
  for (const fs::path& account : accounts) {
    fs::create_directories(account);
    std::ofstream(account / L"GameSettings.ini", std::ios::binary) << "[ONLINE]\r\n";
  }
  fake.QueueMenuChoice(scenario::kLockChoice);
  fake.RightClickList(regions::RegionList, scenario::kDublinRow);

  std::vector<std::string> shown;
  for (const fake::Message& message : fake.Messages()) shown.push_back(message.text);
  const app::Text dublin = fake.ListGetCell(regions::RegionList, scenario::kDublinRow, 1);
  std::vector<std::string> expected;
  for (const char* name : {"mine", "theirs", "synced"}) {
    expected.push_back(app::Join(
        {texts::kLockSuccessHead, name, texts::kLockSuccessMiddle, dublin, "(", "neu", ")"}));
  }
  EXPECT_EQ(shown, expected);
  for (const fs::path& account : accounts) {
    std::ifstream in(account / L"GameSettings.ini", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "[ONLINE]\r\nDataCenterHint=neu\r\n");
  }
}

// The signed-in user owns their folders and could swap one for a link to a folder of the system's:
// in their places the elevated program follows no link, neither to an account folder nor to a
// settings file, and reports such an account as failed. The links are those of the folder that
// QUILLMERE_LINK_FIXTURE names (tests/selftest/link_fixture.h: selftest.exe makes them on Windows,
// the Wine harness on the Unix side, since Wine 8 makes none):
//   profile\Documents\My Games\Rainbow Six - Siege\ folder-link -> system, real\GameSettings.ini,
//   zfile-link\GameSettings.ini -> system\other.ini;  system\GameSettings.ini, system\other.ini
TEST_F(SessionUserTest, TheLockFollowsNoLinkInTheSignedInUsersFolders) {
  wchar_t fixture[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"QUILLMERE_LINK_FIXTURE", fixture, MAX_PATH) == 0) {
    GTEST_SKIP() << "needs the folders with links that selftest.exe makes (QUILLMERE_LINK_FIXTURE)";
  }
  SetRegistryText(HKEY_LOCAL_MACHINE, kProfileKey, L"ProfileImagePath",
                  std::wstring(fixture) + L"\\profile");
  win32::testing::SetSessionUserSid(kOtherSid);
  fake.QueueMenuChoice(scenario::kLockChoice);
  fake.RightClickList(regions::RegionList, scenario::kDublinRow);

  std::vector<std::string> titles;
  for (const fake::Message& message : fake.Messages()) titles.push_back(message.title);
  EXPECT_EQ(titles, (std::vector<std::string>{std::string(texts::kErrorTitle),
                                              std::string(texts::kLockSuccessTitle),
                                              std::string(texts::kErrorTitle)}));
  const fs::path system = fs::path(fixture) / L"system";
  for (const fs::path& file : {system / L"GameSettings.ini", system / L"other.ini"}) {
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "[ONLINE]\r\n");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(system), fs::directory_iterator()), 2)
      << "nothing made beside the files the links lead to";
}

}  // namespace
