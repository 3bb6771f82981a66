// The writer killed (SIGKILL) at random moments while it rewrites a settings file again and again:
// after every kill the file holds one of the two complete contents, never a truncated or empty
// one. A kill between creating the temporary file and renaming it over the original leaves that
// temporary file behind (".GameSettings.ini.quillmere-XXXXXX"); the next write clears it, so
// there is never more than one.

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>

#include "settings/file_system.h"
#include "tests/faults/fault_fixture.h"

namespace faults {
namespace {

constexpr int kKills = 200;
constexpr auto kTimeLimit = std::chrono::seconds(120);
constexpr int kMaxWritesPerChild = 100'000;
constexpr int kMaxKillDelayUs = 12'000;

// A settings file of a few KiB, as the game writes it, with the key set to value.
std::string Content(const std::string& value) {
  std::string content = "\xEF\xBB\xBF; game settings\r\n[DISPLAY]\r\n";
  for (int i = 0; i < 120; ++i) content += "Option" + std::to_string(i) + " = 1\r\n";
  content += "[ONLINE]\r\nDataCenterHint=" + value + "\r\nNatType=2\r\n[AUDIO]\r\nVolume=80";
  return content;
}

// Written by the child, read by the parent: completed writes (shared memory).
struct Shared {
  std::atomic<std::int64_t> writes{0};
};

class KillTest : public FaultTest {};

TEST_F(KillTest, AKilledWriterLeavesTheOldOrTheNewFileComplete) {
  const std::string weu = Content("weu");
  const std::string eus = Content("eus");
  const fs::path file = Account("{dead0000-kill}", weu.c_str());
  const fs::path folder = file.parent_path();
  chmod(file.c_str(), 0644);
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Shared* shared = new (memory) Shared;

  // The program's own spelling of the path: "\" joined, as the lock builds it.
  const std::string path = home.string() +
                           "\\Documents\\My Games\\Rainbow Six - Siege\\{dead0000-kill}"
                           "\\GameSettings.ini";
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> delayUs(0, kMaxKillDelayUs);
  const auto start = std::chrono::steady_clock::now();
  int kills = 0;
  int killsLeavingATemporaryFile = 0;
  std::size_t temporaries = 0;
  int ended = 0;  // children that ended by themselves: none should
  for (; kills < kKills && std::chrono::steady_clock::now() - start < kTimeLimit; ++kills) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      for (int i = 0; i < kMaxWritesPerChild; ++i) {
        if (!settings::WriteIniValue(path, "ONLINE", "DataCenterHint", i % 2 == 0 ? "eus" : "weu"))
          _exit(3);
        shared->writes.fetch_add(1);
        if (i == 0 && write(ready[1], "r", 1) != 1) _exit(4);
      }
      _exit(0);
    }
    close(ready[1]);
    // Wait (bounded) until the child has written once, then kill it a random moment later.
    pollfd wait{ready[0], POLLIN, 0};
    const bool started = poll(&wait, 1, 10'000) == 1;
    close(ready[0]);
    if (started) usleep(static_cast<useconds_t>(delayUs(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(started) << "the writer never completed a write (status " << status << ")";
    if (!WIFSIGNALED(status)) ++ended;

    const std::string now = ReadFile(file);
    ASSERT_TRUE(now == weu || now == eus)
        << "after kill " << kills + 1 << " the file holds " << now.size() << " bytes";
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    ASSERT_EQ(info.st_mode & 07777, 0644u) << "after kill " << kills + 1;
    const std::size_t left = TemporaryFiles(folder, "GameSettings.ini").size();
    ASSERT_LE(left, 1u) << "leftover temporary files piled up by kill " << kills + 1;
    if (left > 0) ++killsLeavingATemporaryFile;
    temporaries = left;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(kills, kKills) << "stopped at the time limit";
  EXPECT_EQ(ended, 0) << "writers that ended before their kill";
  std::cout << "kills survived: " << kills << ", writes completed: " << shared->writes.load()
            << ", kills that left a temporary file: " << killsLeavingATemporaryFile
            << ", temporary files in the folder at the end: " << temporaries << ", " << seconds
            << " s\n";
  RecordProperty("kills", kills);
  RecordProperty("writes", static_cast<int>(shared->writes.load()));
  RecordProperty("left_temporary_files", static_cast<int>(temporaries));

  // The folder still works: the next lock writes the file and reports it once.
  Lock(kVirginiaRow);
  ASSERT_EQ(fake.Messages().size(), 1u);
  EXPECT_EQ(fake.Messages()[0].text, Success("{dead0000-kill}", kVirginia, "eus"));
  EXPECT_EQ(ReadFile(file), eus);
  munmap(memory, sizeof(Shared));
}

}  // namespace
}  // namespace faults
