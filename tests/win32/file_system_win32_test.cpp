// The Windows file facilities of the region lock, on a scratch folder of the temporary folder.
// They run at code page 1252 and at 936: every name here must work at both.

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "app/gb18030.h"
#include "settings/file_system.h"
#include "settings/region_lock.h"
#include "settings/replace_win32.h"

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

using settings::win32::testing::Step;

// Installs a fault for the replacement's steps while it lives, and counts every try of each step.
class FaultScope {
 public:
  using Fault = std::function<DWORD(Step, const std::wstring&, int attempt)>;
  explicit FaultScope(Fault fault = nullptr) : fault_(std::move(fault)) {
    settings::win32::testing::SetFault([this](Step step, const std::wstring& path) -> DWORD {
      const int attempt = ++tries_[step];
      return fault_ ? fault_(step, path, attempt) : 0;
    });
  }
  ~FaultScope() { settings::win32::testing::SetFault(nullptr); }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;

  int Tries(Step step) const {
    const auto found = tries_.find(step);
    return found == tries_.end() ? 0 : found->second;
  }

 private:
  Fault fault_;
  std::map<Step, int> tries_;
};

// Thread procedure: closes the handle 300 ms after it starts.
DWORD WINAPI CloseAfter300Ms(void* handle) {
  Sleep(300);
  CloseHandle(static_cast<HANDLE>(handle));
  return 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The file's access rules in SDDL form: D:(...)...
std::wstring AccessRules(const fs::path& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"?";
  }
  LPWSTR text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION, &text, nullptr);
  std::wstring rules = text != nullptr ? text : L"?";
  LocalFree(text);
  LocalFree(descriptor);
  return rules;
}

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
  // Open in another program for the whole write: without sharing, and shared for reading only (a
  // reader that does not let it be replaced meanwhile). The write waits that out for about two
  // seconds, then fails.
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    SCOPED_TRACE(share);
    const std::wstring name = L"held-" + std::to_wstring(share);
    const fs::path ini = Account(name);
    const HANDLE held = CreateFileW(ini.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Lock(ini));
    const double waited = SecondsSince(start);
    CloseHandle(held);
    std::cout << "a file held throughout failed after " << waited << " s\n";
    EXPECT_GE(waited, 0.9 * settings::win32::kPatienceMs / 1000.0);
    EXPECT_LT(waited, 3.0 * settings::win32::kPatienceMs / 1000.0);
    EXPECT_EQ(Read(ini), kBefore);
    EXPECT_EQ(Entries(root_ / name), (std::set<std::wstring>{L"GameSettings.ini"}));
    EXPECT_TRUE(Lock(ini)) << "once it is closed";
  }
}

TEST_F(FileSystemWin32Test, ReadOnlyFilesAndFoldersFailWithoutWaiting) {
  const fs::path readOnly = Account(L"read-only");
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  const fs::path folder = root_ / L"folder" / L"GameSettings.ini";
  fs::create_directories(folder);
  const fs::path plain = Account(L"plain");
  // Windows refuses to open either for replacing with ERROR_ACCESS_DENIED, the error of a brief
  // hold (Wine as root opens a read-only file): every open fails so here.
  FaultScope denied([](Step step, const std::wstring&, int) -> DWORD {
    return step == Step::kOpen ? ERROR_ACCESS_DENIED : 0;
  });
  for (const fs::path& ini : {readOnly, folder}) {
    SCOPED_TRACE(Text(ini.wstring()));
    EXPECT_FALSE(Lock(ini));
  }
  EXPECT_EQ(denied.Tries(Step::kOpen), 0);
  EXPECT_FALSE(Lock(plain));
  EXPECT_GT(denied.Tries(Step::kOpen), 5) << "a file denied for another reason is waited for";
  EXPECT_EQ(Read(plain), kBefore);
}

TEST_F(FileSystemWin32Test, AFileHeldForAMomentIsWaitedFor) {
  const fs::path ini = Account(L"account");
  const HANDLE held = CreateFileW(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Another program lets go of it 300 ms later.
  const HANDLE release = CreateThread(nullptr, 0, CloseAfter300Ms, held, 0, nullptr);
  ASSERT_NE(release, nullptr);
  const bool written = Lock(ini);
  WaitForSingleObject(release, INFINITE);
  CloseHandle(release);
  EXPECT_TRUE(written);
  EXPECT_EQ(Read(ini), kAfter);
  EXPECT_EQ(Entries(root_ / L"account"), (std::set<std::wstring>{L"GameSettings.ini"}));
}

TEST_F(FileSystemWin32Test, EveryStepWaitsOutBriefHolds) {
  // Each step fails its first three tries with the error of a brief hold.
  for (const Step step : {Step::kOpen, Step::kCreateTemporary, Step::kRename}) {
    for (const DWORD error : {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(step)) + " " + std::to_string(error));
      const std::wstring name =
          L"held-" + std::to_wstring(static_cast<int>(step)) + L"-" + std::to_wstring(error);
      const fs::path ini = Account(name);
      FaultScope briefly([&](Step at, const std::wstring&, int attempt) -> DWORD {
        return at == step && attempt <= 3 ? error : 0;
      });
      EXPECT_TRUE(Lock(ini));
      EXPECT_EQ(briefly.Tries(step), 4);
      EXPECT_EQ(Read(ini), kAfter);
      EXPECT_EQ(Entries(root_ / name), (std::set<std::wstring>{L"GameSettings.ini"}));
    }
  }
}

TEST_F(FileSystemWin32Test, ARenameThatKeepsFailingLeavesTheOriginalAndNoTemporaryFile) {
  const fs::path ini = Account(L"account");
  // Not a brief hold: no second try.
  FaultScope failing([](Step step, const std::wstring&, int) -> DWORD {
    return step == Step::kRename ? ERROR_NOT_SAME_DEVICE : 0;
  });
  EXPECT_FALSE(Lock(ini));
  EXPECT_EQ(failing.Tries(Step::kRename), 1);
  EXPECT_EQ(Read(ini), kBefore);
  EXPECT_EQ(Entries(root_ / L"account"), (std::set<std::wstring>{L"GameSettings.ini"}));
}

TEST_F(FileSystemWin32Test, AReplaceThatFailsHalfwayNeverLosesTheFile) {
  // The original is moved away in the middle of the rename, and the rename fails: the half-done
  // state that ReplaceFileW reports as ERROR_UNABLE_TO_MOVE_REPLACEMENT. The new content, still
  // under its temporary name, is all there is; it goes in the original's place.
  const fs::path ini = Account(L"account");
  const fs::path aside = root_ / L"account" / L"moved-aside";
  {
    FaultScope halfway([&](Step step, const std::wstring&, int attempt) -> DWORD {
      if (step != Step::kRename || attempt > 1) return 0;
      MoveFileW(ini.c_str(), aside.c_str());
      return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    });
    EXPECT_TRUE(Lock(ini));
    EXPECT_EQ(halfway.Tries(Step::kPutBack), 1);
  }
  EXPECT_EQ(Read(ini), kAfter);
  EXPECT_EQ(Entries(root_ / L"account"),
            (std::set<std::wstring>{L"GameSettings.ini", L"moved-aside"}));

  // The same, and the file cannot be put back either: the temporary file stays, as the only copy,
  // and the next run puts it back.
  fs::remove(aside);
  {
    FaultScope stuck([&](Step step, const std::wstring&, int) -> DWORD {
      if (step == Step::kRename) {
        DeleteFileW(ini.c_str());
        return ERROR_UNABLE_TO_MOVE_REPLACEMENT;
      }
      return step == Step::kPutBack ? ERROR_NOT_SAME_DEVICE : 0;
    });
    Write(ini, kBefore);
    EXPECT_FALSE(Lock(ini));
  }
  EXPECT_FALSE(fs::exists(ini));
  const std::set<std::wstring> left = Entries(root_ / L"account");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(Read(root_ / L"account" / *left.begin()), kAfter);
  EXPECT_TRUE(settings::RestoreLeftover(Text(ini.wstring())));
  EXPECT_EQ(Read(ini), kAfter);
  EXPECT_EQ(Entries(root_ / L"account"), (std::set<std::wstring>{L"GameSettings.ini"}));
}

TEST_F(FileSystemWin32Test, ALeftoverIsPutBackOnlyWhenTheFileIsMissing) {
  const fs::path folder = root_ / L"account";
  fs::create_directories(folder);
  const fs::path ini = folder / L"GameSettings.ini";
  Write(folder / L".GameSettings.ini.quillmere-Old111", "[ONLINE]\r\nDataCenterHint=old\r\n");
  Write(folder / L".GameSettings.ini.quillmere-Empty1", "");
  Sleep(50);
  Write(folder / L".GameSettings.ini.quillmere-New222", kAfter);
  Write(folder / L".GameSettings.ini.backup", "the user's own");
  // Newer still, but its write was cut off before it was complete: still read-only.
  Sleep(50);
  Write(folder / L".GameSettings.ini.quillmere-Cut333", "[ONLINE]\r\nData");
  SetFileAttributesW((folder / L".GameSettings.ini.quillmere-Cut333").c_str(),
                     FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(settings::RestoreLeftover(Text(ini.wstring())));
  EXPECT_EQ(Read(ini), kAfter) << "the newest complete leftover";
  EXPECT_FALSE(settings::RestoreLeftover(Text(ini.wstring()))) << "the file is there now";
  EXPECT_EQ(Read(ini), kAfter);
  EXPECT_FALSE(settings::RestoreLeftover(Text((root_ / L"none" / L"GameSettings.ini").wstring())));
}

// Checks that only a file system that keeps what is set can make (NTFS on Windows); elsewhere they
// skip themselves, so that a report from Windows shows that they ran.
TEST_F(FileSystemWin32Test, KeepsTheCreationTime) {
  const fs::path ini = Account(L"account");
  const FILETIME created = {0x12345600, 0x01D00000};  // long ago
  {
    settings::win32::Handle file(CreateFileW(ini.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid());
    SetFileTime(file.get(), &created, nullptr, nullptr);
  }
  WIN32_FILE_ATTRIBUTE_DATA before = {};
  GetFileAttributesExW(ini.c_str(), GetFileExInfoStandard, &before);
  if (CompareFileTime(&before.ftCreationTime, &created) != 0) {
    // Wine on a Unix file system keeps no creation time of its own.
    GTEST_SKIP() << "this file system does not keep a creation time that is set";
  }
  ASSERT_TRUE(Lock(ini));
  EXPECT_EQ(Read(ini), kAfter);
  WIN32_FILE_ATTRIBUTE_DATA after = {};
  GetFileAttributesExW(ini.c_str(), GetFileExInfoStandard, &after);
  EXPECT_EQ(CompareFileTime(&after.ftCreationTime, &created), 0);
}

// The rules of an access-rule list in SDDL form, without the list's flags: "D:PAI(A;;FA;;;SY)"
// gives "(A;;FA;;;SY)". Windows marks a list set through SetNamedSecurityInfoW auto-inherited (AI).
std::wstring RulesOnly(const std::wstring& sddl) {
  const std::size_t first = sddl.find(L'(');
  return first == std::wstring::npos ? std::wstring() : sddl.substr(first);
}

TEST_F(FileSystemWin32Test, KeepsTheFilesOwnAccessRules) {
  const fs::path ini = Account(L"account");
  // Readable by the Users group through a rule of its own, and protected from its folder's.
  const wchar_t kRules[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(kRules, SDDL_REVISION_1, &wanted,
                                                                   nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(ini.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(wanted);
  const std::wstring set = AccessRules(ini);
  if (RulesOnly(set) != RulesOnly(kRules) || !set.starts_with(L"D:P")) {
    // Wine 8 makes up a file's rules from its Unix permissions and keeps none that are set.
    GTEST_SKIP() << "this file system does not keep access rules that are set";
  }
  ASSERT_TRUE(Lock(ini));
  EXPECT_EQ(Read(ini), kAfter);
  const std::wstring kept = AccessRules(ini);
  EXPECT_EQ(RulesOnly(kept), RulesOnly(set));
  EXPECT_TRUE(kept.starts_with(L"D:P"))
      << "still protected from the folder's rules: " << Text(kept);
}

// Which of a file's rules the new file must be given: those of its own, not those that it inherits
// from its folder (the new file in the same folder inherits them itself).
TEST(KeepAccessRulesTest, KeepsTheRulesAFileHasOfItsOwn) {
  struct Case {
    const wchar_t* original;  // a list in SDDL form; "" for no list at all
    bool ownRules;
    const wchar_t* given;  // what the new file gets
  };
  const Case cases[] = {
      {L"D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)", false, L"D:"},
      {L"D:AI(A;;FR;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)", true, L"D:(A;;FR;;;BU)"},
      {L"D:AI(D;;FW;;;WD)(A;;FR;;;BU)(A;ID;FA;;;SY)", true, L"D:(D;;FW;;;WD)(A;;FR;;;BU)"},
      {L"D:P(A;;FA;;;SY)(A;;FR;;;BU)", true, L"D:(A;;FA;;;SY)(A;;FR;;;BU)"},
      {L"D:P", true, L"D:"},
      {L"", true, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.original));
    PACL dacl = nullptr;
    bool isProtected = false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (*c.original != L'\0') {
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.original, SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
      BOOL present = FALSE;
      BOOL defaulted = FALSE;
      GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      GetSecurityDescriptorControl(descriptor, &control, &revision);
      isProtected = (control & SE_DACL_PROTECTED) != 0;
    }
    settings::win32::KeptProperties kept;
    ASSERT_TRUE(settings::win32::KeepAccessRules(dacl, isProtected, kept));
    LocalFree(descriptor);
    EXPECT_EQ(kept.ownRules, c.ownRules);
    EXPECT_EQ(kept.rulesProtected, isProtected);
    if (!kept.ownRules) continue;
    // No list at all stays none (everyone may do anything); a list is compared as SDDL.
    EXPECT_EQ(kept.rules.empty(), *c.given == L'\0');
    if (kept.rules.empty()) continue;
    SECURITY_DESCRIPTOR holder = {};
    InitializeSecurityDescriptor(&holder, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&holder, TRUE, reinterpret_cast<PACL>(kept.rules.data()), FALSE);
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        &holder, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_EQ(std::wstring(text), c.given);
    LocalFree(text);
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
  // One whose write was cut off: still read-only.
  Write(root_ / L"account" / L".GameSettings.ini.quillmere-Cut000", "[ONL");
  SetFileAttributesW((root_ / L"account" / L".GameSettings.ini.quillmere-Cut000").c_str(),
                     FILE_ATTRIBUTE_READONLY);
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
