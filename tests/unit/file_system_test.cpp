// The POSIX file-system layer of the region lock, on real folders under a fresh temporary folder.

#include "settings/file_system.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings/region_lock.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

// The Windows spelling of a path: every "/" becomes "\".
std::string Win(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Every name that the enumeration returns for pattern, in its order.
std::vector<std::string> Enumerate(const std::string& pattern, int mask = kDirectoryMask) {
  std::vector<std::string> names;
  FindHandle handle;
  for (app::Text name = FindFirstEntry(pattern, mask, handle); !name.empty();
       name = FindNextEntry(handle, mask)) {
    names.push_back(name);
  }
  EXPECT_EQ(handle, nullptr) << "an exhausted enumeration closes its handle";
  EndFind(handle);
  return names;
}

// Runs f in a child process as user and group nobody (65534). The child's exit code: 1 when f
// gave true, 0 when false; nullopt when privileges cannot be dropped (not root, say).
std::optional<bool> RunAsNobody(const std::function<bool()>& f) {
  if (geteuid() != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(f() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) > 1) return std::nullopt;
  return WEXITSTATUS(status) == 1;
}

class FileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "quill-fs-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    // Others may enter, so that a test can run a step as nobody.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }

  void TearDown() override {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(root_, ignored);
  }

  fs::path root_;
};

// ---------------------------------------------------------------------------------------------
// Enumeration

TEST_F(FileSystemTest, EnumerationListsFoldersOnlyHiddenIncluded) {
  fs::create_directory(root_ / "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");
  fs::create_directory(root_ / "not a guid");
  fs::create_directory(root_ / ".hidden");
  fs::create_directory(root_ / "with.dot");
  WriteFile(root_ / "file.txt", "x");
  WriteFile(root_ / ".hiddenfile", "x");
  WriteFile(root_ / "GameSettings.ini", "x");
  fs::create_directory_symlink(root_ / "with.dot", root_ / "link to folder");
  fs::create_symlink(root_ / "file.txt", root_ / "link to file");
  fs::create_symlink(root_ / "nowhere", root_ / "broken link");

  const std::vector<std::string> names = Enumerate(Win(root_.string()) + "\\*.*");

  const std::set<std::string> found(names.begin(), names.end());
  EXPECT_EQ(names.size(), found.size()) << "no name twice";
  EXPECT_EQ(found, (std::set<std::string>{"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", "not a guid",
                                          ".hidden", "with.dot", "link to folder"}));
}

TEST_F(FileSystemTest, EnumerationKeepsTheFileSystemsOrder) {
  for (const char* name : {"zeta", "alpha", "Mid", "beta", ".dot", "0"}) {
    fs::create_directory(root_ / name);
  }
  WriteFile(root_ / "file", "x");
  std::vector<std::string> expected;  // the order of readdir itself, folders only
  for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
    if (entry.is_directory()) expected.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(Enumerate(Win(root_.string()) + "\\*.*"), expected);
}

TEST_F(FileSystemTest, EnumerationNeverReturnsDotEntries) {
  fs::create_directory(root_ / "a");
  const std::vector<std::string> names = Enumerate(Win(root_.string()) + "\\*");
  EXPECT_EQ(names, std::vector<std::string>{"a"});
}

TEST_F(FileSystemTest, RunsOfSeparatorsCountAsOne) {
  fs::create_directories(root_ / "Documents" / "My Games" / "Rainbow Six - Siege" / "acc");
  const std::string game = Win(root_.string()) + "\\Documents\\My Games\\Rainbow Six - Siege\\";
  // LockRegion's own pattern: three separators in a row before "*.*".
  EXPECT_EQ(Enumerate(game + "\\" + "" + "\\" + "*.*"), std::vector<std::string>{"acc"});
  EXPECT_EQ(Enumerate(Win(root_.string()) + "\\\\Documents\\\\\\My Games//\\Rainbow Six - "
                                            "Siege\\\\\\\\*.*"),
            std::vector<std::string>{"acc"});
  EXPECT_TRUE(EntryExists(game + "\\\\acc"));
}

TEST_F(FileSystemTest, ListSubfoldersBuildsItsPatternFromTheSettingsRoot) {
  fs::create_directories(root_ / "root" / "sub" / "one");
  fs::create_directories(root_ / "root" / "sub" / "two");
  WriteFile(root_ / "root" / "sub" / "file", "x");
  const std::string settingsRoot = Win((root_ / "root").string()) + "\\";

  app::TextArray names;
  ListSubfolders(settingsRoot, "sub", true, names);
  std::set<std::string> found;
  for (std::int32_t i = 1; i <= names.Count(); ++i) found.insert(names.At(i));
  EXPECT_EQ(found, (std::set<std::string>{"sub\\one", "sub\\two"}));

  app::TextArray top;
  ListSubfolders(settingsRoot, "", false, top);
  ASSERT_EQ(top.Count(), 1);
  EXPECT_EQ(top.At(1), "sub");
}

TEST_F(FileSystemTest, MissingOrEmptyFolderGivesNothingAndClosesTheHandle) {
  FindHandle handle;
  EXPECT_EQ(FindFirstEntry(Win((root_ / "missing").string()) + "\\*.*", kDirectoryMask, handle),
            "");
  EXPECT_EQ(handle, nullptr);
  fs::create_directory(root_ / "empty");
  EXPECT_EQ(FindFirstEntry(Win((root_ / "empty").string()) + "\\*.*", kDirectoryMask, handle), "");
  EXPECT_EQ(handle, nullptr);
  // A folder with files only.
  WriteFile(root_ / "empty" / "a.txt", "x");
  EXPECT_EQ(FindFirstEntry(Win((root_ / "empty").string()) + "\\*.*", kDirectoryMask, handle), "");
  EXPECT_EQ(handle, nullptr);
  // A pattern inside a file.
  EXPECT_EQ(
      FindFirstEntry(Win((root_ / "empty" / "a.txt").string()) + "\\*.*", kDirectoryMask, handle),
      "");
  EXPECT_EQ(handle, nullptr);
}

TEST_F(FileSystemTest, ClosedHandleGivesNothingAtOnce) {
  FindHandle handle;
  EXPECT_EQ(FindNextEntry(handle, kDirectoryMask), "");
  EndFind(handle);
  EndFind(handle);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(FileSystemTest, FindFirstEntryReplacesAnOpenEnumerationAndEndFindClosesIt) {
  fs::create_directory(root_ / "a");
  fs::create_directory(root_ / "a" / "x");
  fs::create_directory(root_ / "a" / "y");
  fs::create_directory(root_ / "b");
  fs::create_directory(root_ / "b" / "z");
  FindHandle handle;
  const app::Text first = FindFirstEntry(Win((root_ / "a").string()) + "\\*.*", 16, handle);
  EXPECT_TRUE(first == "x" || first == "y");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(FindFirstEntry(Win((root_ / "b").string()) + "\\*.*", 16, handle), "z");
  ASSERT_NE(handle, nullptr);
  EndFind(handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(FindNextEntry(handle, 16), "");
}

TEST_F(FileSystemTest, LiteralAndGlobPatterns) {
  fs::create_directory(root_ / "Game1");
  fs::create_directory(root_ / "Game2");
  fs::create_directory(root_ / "Other");
  WriteFile(root_ / "GameFile", "x");
  const std::string folder = Win(root_.string());
  EXPECT_EQ(Enumerate(folder + "\\Game1"), std::vector<std::string>{"Game1"});
  EXPECT_EQ(Enumerate(folder + "\\GameFile"), std::vector<std::string>{});
  const std::vector<std::string> games = Enumerate(folder + "\\Game*");
  EXPECT_EQ(std::set<std::string>(games.begin(), games.end()),
            (std::set<std::string>{"Game1", "Game2"}));
  EXPECT_EQ(Enumerate(folder + "\\Oth?r"), std::vector<std::string>{"Other"});
}

TEST_F(FileSystemTest, MaskWithoutTheDirectoryBitFindsNoFolder) {
  fs::create_directory(root_ / "a");
  EXPECT_EQ(Enumerate(Win(root_.string()) + "\\*.*", 0), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// EntryExists

TEST_F(FileSystemTest, EntryExistsForFilesAndFolders) {
  fs::create_directory(root_ / "acc");
  WriteFile(root_ / "acc" / "GameSettings.ini", "");
  fs::create_directory(root_ / "acc2");
  fs::create_directory(root_ / "acc2" / "GameSettings.ini");
  const std::string folder = Win(root_.string());
  EXPECT_TRUE(EntryExists(folder + "\\acc\\GameSettings.ini"));
  EXPECT_TRUE(EntryExists(folder + "\\\\acc\\\\\\GameSettings.ini"));
  EXPECT_TRUE(EntryExists(folder + "\\acc2\\GameSettings.ini")) << "a folder counts";
  EXPECT_TRUE(EntryExists(folder + "\\acc"));
  EXPECT_FALSE(EntryExists(folder + "\\acc3\\GameSettings.ini"));
  EXPECT_FALSE(EntryExists(folder + "\\acc\\Missing.ini"));
  EXPECT_FALSE(EntryExists(""));
}

// ---------------------------------------------------------------------------------------------
// WriteIniValue

// Names are GB18030 inside the program (GBK where GBK has the character), UTF-8 on disk. A name
// outside GBK (한, 😀) and one that is not UTF-8 at all (Latin-1 "été") are found again.
TEST_F(FileSystemTest, EveryFolderNameLeadsBackToItsFolder) {
  const std::vector<std::string> onDisk = {"\xED\x95\x9C", "\xF0\x9F\x98\x80", "\xE9t\xE9",
                                           "\xE8\xAA\xA0", "plain"};
  for (const std::string& name : onDisk) {
    fs::create_directory(root_ / name);
    WriteFile(root_ / name / "GameSettings.ini", "[ONLINE]\r\n");
  }
  const std::vector<std::string> names = Enumerate(Win(root_.string()) + "\\*.*");
  ASSERT_EQ(names.size(), onDisk.size());
  EXPECT_NE(std::find(names.begin(), names.end(), "\xD5\x5C"), names.end()) << "誠 in GBK";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = Win(root_.string()) + "\\" + name + "\\GameSettings.ini";
    EXPECT_TRUE(EntryExists(path));
    EXPECT_TRUE(WriteIniValue(path, "ONLINE", "DataCenterHint", "eus"));
  }
  for (const std::string& name : onDisk) {
    EXPECT_EQ(ReadFile(root_ / name / "GameSettings.ini"), "[ONLINE]\r\nDataCenterHint=eus\r\n");
  }
}

class WriteIniValueTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    account_ = root_ / "account";
    fs::create_directory(account_);
    ini_ = account_ / "GameSettings.ini";
  }

  bool Write(const std::string& value) {
    return WriteIniValue(Win(ini_.string()), "ONLINE", "DataCenterHint", value);
  }

  fs::path account_;
  fs::path ini_;
};

TEST_F(WriteIniValueTest, ReplacesTheFileAtomicallyKeepingItsMode) {
  WriteFile(ini_, "[DISPLAY]\r\nWidth=1920\r\n\r\n[ONLINE]\r\nDataCenterHint=default\r\n");
  ASSERT_EQ(chmod(ini_.c_str(), 0640), 0);
  const struct stat before = StatOf(ini_);

  ASSERT_TRUE(Write("eus"));

  EXPECT_EQ(ReadFile(ini_), "[DISPLAY]\r\nWidth=1920\r\n\r\n[ONLINE]\r\nDataCenterHint=eus\r\n");
  const struct stat after = StatOf(ini_);
  EXPECT_TRUE(S_ISREG(after.st_mode));
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

TEST_F(WriteIniValueTest, ClearsItsOwnLeftoversButNoOtherFile) {
  WriteFile(ini_, "[ONLINE]\r\n");
  WriteFile(account_ / ".GameSettings.ini.backup", "mine");
  WriteFile(account_ / ".GameSettings.ini.quillmere-a1B2c3", "left by a killed write");
  ASSERT_TRUE(Write("eus"));
  EXPECT_EQ(NamesIn(account_),
            (std::set<std::string>{"GameSettings.ini", ".GameSettings.ini.backup"}));
}

TEST_F(WriteIniValueTest, AddsSectionAndKeyWithRunsOfSeparators) {
  WriteFile(ini_, "[DISPLAY]\nWidth=1920");
  ASSERT_TRUE(WriteIniValue(Win(root_.string()) + "\\\\account\\\\\\GameSettings.ini", "ONLINE",
                            "DataCenterHint", "wja"));
  EXPECT_EQ(ReadFile(ini_), "[DISPLAY]\nWidth=1920\n[ONLINE]\nDataCenterHint=wja\n");
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

TEST_F(WriteIniValueTest, EmptyFileGetsTheSection) {
  WriteFile(ini_, "");
  ASSERT_TRUE(Write(""));
  EXPECT_EQ(ReadFile(ini_), "[ONLINE]\r\nDataCenterHint=\r\n");
}

TEST_F(WriteIniValueTest, SameValueSucceedsAndLeavesTheFile) {
  WriteFile(ini_, "[ONLINE]\nDataCenterHint=eus\n");
  const struct stat before = StatOf(ini_);
  ASSERT_TRUE(Write("eus"));
  EXPECT_EQ(ReadFile(ini_), "[ONLINE]\nDataCenterHint=eus\n");
  EXPECT_EQ(StatOf(ini_).st_ino, before.st_ino);
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

TEST_F(WriteIniValueTest, KeepsTheOwnerWhenRunAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  WriteFile(ini_, "[ONLINE]\nDataCenterHint=weu\n");
  ASSERT_EQ(chown(ini_.c_str(), 12345, 23456), 0);
  ASSERT_EQ(chmod(ini_.c_str(), 0604), 0);
  ASSERT_TRUE(Write("eus"));
  const struct stat after = StatOf(ini_);
  EXPECT_EQ(after.st_uid, 12345u);
  EXPECT_EQ(after.st_gid, 23456u);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
}

TEST_F(WriteIniValueTest, ReadOnlyFileFailsAndStaysAsItWas) {
  const std::string bytes = "[ONLINE]\r\nDataCenterHint=weu\r\n";
  WriteFile(ini_, bytes);
  ASSERT_EQ(chmod(ini_.c_str(), 0444), 0);
  const struct stat before = StatOf(ini_);

  EXPECT_FALSE(Write("eus"));

  EXPECT_EQ(ReadFile(ini_), bytes);
  const struct stat after = StatOf(ini_);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0444u);
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

TEST_F(WriteIniValueTest, FolderNamedGameSettingsIniFails) {
  fs::create_directory(ini_);
  WriteFile(ini_ / "inside", "x");
  EXPECT_TRUE(EntryExists(Win(ini_.string())));
  EXPECT_FALSE(Write("eus"));
  EXPECT_TRUE(fs::is_directory(ini_));
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
  EXPECT_EQ(NamesIn(ini_), std::set<std::string>{"inside"});
}

TEST_F(WriteIniValueTest, FifoNamedGameSettingsIniFailsWithoutWaiting) {
  ASSERT_EQ(mkfifo(ini_.c_str(), 0666), 0);
  EXPECT_FALSE(Write("eus"));
  EXPECT_TRUE(fs::is_fifo(ini_));
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

TEST_F(WriteIniValueTest, MissingFileFailsAndNothingIsCreated) {
  EXPECT_FALSE(Write("eus"));
  EXPECT_TRUE(NamesIn(account_).empty());
  EXPECT_FALSE(WriteIniValue(Win((root_ / "missing" / "GameSettings.ini").string()), "ONLINE",
                             "DataCenterHint", "eus"));
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  EXPECT_FALSE(WriteIniValue("", "ONLINE", "DataCenterHint", "eus"));
}

TEST_F(WriteIniValueTest, ValueThatCannotBeOneLineFails) {
  const std::string bytes = "[ONLINE]\nDataCenterHint=weu\n";
  WriteFile(ini_, bytes);
  EXPECT_FALSE(Write("e\r\nus"));
  EXPECT_EQ(ReadFile(ini_), bytes);
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

TEST_F(WriteIniValueTest, LinkStaysALinkAndItsTargetIsWritten) {
  const fs::path target = root_ / "real.ini";
  WriteFile(target, "[ONLINE]\nDataCenterHint=weu\n");
  fs::create_symlink(target, ini_);
  ASSERT_TRUE(Write("eus"));
  EXPECT_TRUE(fs::is_symlink(ini_));
  EXPECT_EQ(ReadFile(target), "[ONLINE]\nDataCenterHint=eus\n");
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
  EXPECT_EQ(NamesIn(root_), (std::set<std::string>{"account", "real.ini"}));
}

TEST_F(WriteIniValueTest, BrokenLinkFails) {
  fs::create_symlink(root_ / "nowhere.ini", ini_);
  EXPECT_TRUE(EntryExists(Win(ini_.string())));
  EXPECT_FALSE(Write("eus"));
  EXPECT_FALSE(fs::exists(root_ / "nowhere.ini"));
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

TEST_F(WriteIniValueTest, FolderWithoutWriteAccessFailsForAnOrdinaryUser) {
  const std::string bytes = "[ONLINE]\nDataCenterHint=weu\n";
  WriteFile(ini_, bytes);
  ASSERT_EQ(chmod(ini_.c_str(), 0666), 0);  // the file itself is writable for everyone
  ASSERT_EQ(chmod(account_.c_str(), 0555), 0);
  const std::optional<bool> written = RunAsNobody([this] { return Write("eus"); });
  if (!written) GTEST_SKIP() << "cannot run a step as nobody";
  EXPECT_FALSE(*written);
  EXPECT_EQ(ReadFile(ini_), bytes);
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});

  // The same user succeeds once the folder is writable: the failure was the folder's.
  ASSERT_EQ(chmod(account_.c_str(), 0777), 0);
  const std::optional<bool> again = RunAsNobody([this] { return Write("eus"); });
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again);
  EXPECT_EQ(ReadFile(ini_), "[ONLINE]\nDataCenterHint=eus\n");
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

TEST_F(WriteIniValueTest, FileWithoutWriteAccessFailsForAnOrdinaryUser) {
  const std::string bytes = "[ONLINE]\nDataCenterHint=weu\n";
  WriteFile(ini_, bytes);
  ASSERT_EQ(chmod(ini_.c_str(), 0644), 0);  // root's, others may only read
  ASSERT_EQ(chmod(account_.c_str(), 0777), 0);
  const std::optional<bool> written = RunAsNobody([this] { return Write("eus"); });
  if (!written) GTEST_SKIP() << "cannot run a step as nobody";
  EXPECT_FALSE(*written);
  EXPECT_EQ(ReadFile(ini_), bytes);
  EXPECT_EQ(NamesIn(account_), std::set<std::string>{"GameSettings.ini"});
}

// ---------------------------------------------------------------------------------------------
// Environment

// Sets or unsets variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }
  void Set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Environment, ReadEnvVarGivesTheValueOrEmpty) {
  ScopedEnv env;
  env.Set("QUILL_TEST_VARIABLE", "C:\\Users\\\xD5\xC5");
  EXPECT_EQ(ReadEnvVar("QUILL_TEST_VARIABLE"), "C:\\Users\\\xD5\xC5");
  env.Set("QUILL_TEST_VARIABLE", "");
  EXPECT_EQ(ReadEnvVar("QUILL_TEST_VARIABLE"), "");
  env.Set("QUILL_TEST_VARIABLE", std::nullopt);
  EXPECT_EQ(ReadEnvVar("QUILL_TEST_VARIABLE"), "");
}

TEST(Environment, HomeFolderPrefersUserProfileOverHome) {
  ScopedEnv env;
  env.Set("USERPROFILE", "/profile");
  env.Set("HOME", "/home/player");
  EXPECT_EQ(HomeFolder(), "/profile");
  env.Set("USERPROFILE", "");
  EXPECT_EQ(HomeFolder(), "/home/player");
  env.Set("USERPROFILE", std::nullopt);
  EXPECT_EQ(HomeFolder(), "/home/player");
  env.Set("HOME", std::nullopt);
  EXPECT_EQ(HomeFolder(), "");
  env.Set("USERPROFILE", "/profile");
  EXPECT_EQ(HomeFolder(), "/profile");
}

}  // namespace
}  // namespace settings
