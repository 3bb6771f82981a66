// The region lock on a file system that cannot take the new file: a small tmpfs (64 KiB) that the
// test mounts as root inside a mount namespace of its own, so nothing is seen outside the test
// process and the mount ends with it. Skipped when not root or when mounting is not permitted.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/faults/fault_fixture.h"

namespace faults {
namespace {

namespace texts = app::texts;

constexpr long kPage = 4096;

// A settings file of at least size bytes whose key reads weu.
std::string Original(std::size_t size) {
  std::string content = "[ONLINE]\r\nDataCenterHint=weu\r\n[GRAPHICS]\r\n";
  for (int i = 0; content.size() < size; ++i) content += "Setting" + std::to_string(i) + "=1\r\n";
  return content;
}

std::string Updated(std::string content) {
  content.replace(content.find("=weu"), 4, "=eus");
  return content;
}

// Writes page after page into path until the file system is full; false on any other error.
bool FillUp(const fs::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string page(kPage, 'x');
  bool full = false;
  for (int i = 0; i < 1024 && !full; ++i) {  // 4 MiB at most: the mount holds 64 KiB
    const ssize_t written = write(fd, page.data(), page.size());
    if (written < 0) full = errno == ENOSPC;
    if (written >= 0 && written < kPage) full = true;
  }
  return close(fd) == 0 && full;
}

// Gives pages back to the file system by shortening the filler.
bool FreePages(const fs::path& filler, long pages) {
  struct stat info {};
  if (stat(filler.c_str(), &info) != 0 || info.st_size < pages * kPage) return false;
  return truncate(filler.c_str(), info.st_size - pages * kPage) == 0;
}

class FullDiskTest : public FaultTest {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
    // A mount namespace of this process alone; mounts made in it vanish with the process.
    if (unshare(CLONE_NEWNS) != 0) {
      GTEST_SKIP() << "unshare(CLONE_NEWNS) not permitted: " << std::strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "cannot make the mounts private: " << std::strerror(errno);
    }
    mountPoint = scratch / "small";
    fs::create_directories(mountPoint);
    if (mount("quill-small", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted = true;
    SetHome(mountPoint / "home");
  }
  void TearDown() override {
    if (mounted) umount2(mountPoint.c_str(), MNT_DETACH);
    FaultTest::TearDown();
  }

  // The one account on the small file system, with a settings file of at least size bytes.
  fs::path file;
  std::string original;
  void Prepare(std::size_t size) {
    original = Original(size);
    file = Account("{c0ffee00-full}", original.c_str());
    chmod(file.c_str(), 0640);
  }

  // A failed write: the box, the original bytes and mode, no temporary file.
  void ExpectRefused() {
    ASSERT_EQ(fake.Messages().size(), 1u);
    EXPECT_EQ(fake.Messages()[0].title, texts::kErrorTitle);
    EXPECT_EQ(fake.Messages()[0].text, texts::kLockFailure);
    EXPECT_EQ(ReadFile(file), original);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(TemporaryFiles(file.parent_path(), "GameSettings.ini"), std::vector<std::string>{});
  }

  fs::path mountPoint;
  bool mounted = false;
};

struct FullCase {
  const char* id;  // the test's name
  const char* what;
  std::size_t size;  // of the settings file
  long freePages;    // pages given back after filling the file system up
};

// No page free; a few pages free, fewer than the new file needs (a short write, then ENOSPC).
const FullCase kFullCases[] = {
    {"NoRoomSmallFile", "no room at all, small file", 200, 0},
    {"NoRoomLargeFile", "no room at all, 20 KiB file", 20 * 1024, 0},
    {"RoomForAThird", "room for 2 of the 6 pages the new file needs", 20 * 1024 + 100, 2},
    {"RoomForTwoThirds", "room for 4 of the 6 pages the new file needs", 20 * 1024 + 100, 4},
};

class FullDiskCaseTest : public FullDiskTest, public testing::WithParamInterface<FullCase> {};

TEST_P(FullDiskCaseTest, AFullFileSystemShowsTheErrorAndKeepsTheOriginal) {
  const FullCase& c = GetParam();
  SCOPED_TRACE(c.what);
  Prepare(c.size);
  const fs::path filler = mountPoint / "filler";
  ASSERT_TRUE(FillUp(filler));
  ASSERT_TRUE(FreePages(filler, c.freePages));
  Lock(kVirginiaRow);
  ExpectRefused();
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDiskCaseTest, testing::ValuesIn(kFullCases),
                         [](const testing::TestParamInfo<FullCase>& info) {
                           return std::string(info.param.id);
                         });

// Once there is room again, the same run writes the whole new file.
TEST_F(FullDiskTest, WithRoomAgainTheNewFileIsComplete) {
  Prepare(20 * 1024);
  const fs::path filler = mountPoint / "filler";
  ASSERT_TRUE(FillUp(filler));
  Lock(kVirginiaRow);
  fs::remove(filler);
  Lock(kVirginiaRow);
  EXPECT_EQ(Titles(), (std::vector<std::string>{std::string(texts::kErrorTitle),
                                                std::string(texts::kLockSuccessTitle)}));
  EXPECT_EQ(ReadFile(file), Updated(original));
  EXPECT_EQ(TemporaryFiles(file.parent_path(), "GameSettings.ini"), std::vector<std::string>{});
}

// A read-only file system: refused like a read-only file, even for root.
TEST_F(FullDiskTest, AReadOnlyFileSystemShowsTheErrorAndKeepsTheOriginal) {
  Prepare(300);
  ASSERT_EQ(mount(nullptr, mountPoint.c_str(), nullptr,
                  MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
            0)
      << std::strerror(errno);
  Lock(kVirginiaRow);
  ExpectRefused();
}

}  // namespace
}  // namespace faults
