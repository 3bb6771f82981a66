// The Windows writer killed (TerminateProcess) at random moments while it rewrites a settings file
// again and again: after every kill the file holds one of the two complete contents, never a
// truncated or empty one, and at most one temporary file of a killed write is left beside it (the
// next write clears it).
//
//   kill_test.exe                      the test (GoogleTest)
//   kill_test.exe --writer PATH EVENT  the writer: sets EVENT after its first write, then goes on

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>

#include "app/gb18030.h"
#include "settings/file_system.h"
#include "settings/temporary_name.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKills = 200;
constexpr auto kTimeLimit = std::chrono::seconds(180);
constexpr int kMaxKillDelayMs = 12;

app::Text Text(const std::wstring& wide) {
  return app::TextFromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// A settings file of a few KiB, as the game writes it, with the key set to value.
std::string Content(const std::string& value) {
  std::string content = "\xEF\xBB\xBF; game settings\r\n[DISPLAY]\r\n";
  for (int i = 0; i < 120; ++i) content += "Option" + std::to_string(i) + " = 1\r\n";
  content += "[ONLINE]\r\nDataCenterHint=" + value + "\r\nNatType=2\r\n[AUDIO]\r\nVolume=80";
  return content;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RunWriter(const wchar_t* path, const wchar_t* eventName) {
  const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName);
  const app::Text file = Text(path);
  for (int i = 0;; ++i) {
    if (!settings::WriteIniValue(file, "ONLINE", "DataCenterHint", i % 2 == 0 ? "eus" : "weu")) {
      return 3;
    }
    if (i == 0) SetEvent(ready);
  }
}

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

TEST(KillTest, AKilledWriterLeavesTheOldOrTheNewFileComplete) {
  const std::string weu = Content("weu");
  const std::string eus = Content("eus");
  // A folder name that no ANSI code page spells, as the program's own path.
  const fs::path folder = fs::temp_directory_path() /
                          (L"quillmere-kill-" + std::to_wstring(GetCurrentProcessId())) /
                          L"\uD55C {dead0000-kill}";
  fs::create_directories(folder);
  const fs::path file = folder / L"GameSettings.ini";
  std::ofstream(file, std::ios::binary) << weu;
  const app::Text stem = settings::TemporaryStem("GameSettings.ini");

  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> delayMs(0, kMaxKillDelayMs);
  const auto start = std::chrono::steady_clock::now();
  int kills = 0;
  int killsLeavingATemporaryFile = 0;
  int ended = 0;  // writers that ended by themselves: none should
  for (; kills < kKills && std::chrono::steady_clock::now() - start < kTimeLimit; ++kills) {
    const std::wstring eventName =
        L"quillmere-kill-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(kills);
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    ASSERT_NE(ready, nullptr);
    std::wstring line =
        L"\"" + ThisProgram() + L"\" --writer \"" + file.wstring() + L"\" " + eventName;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &child));
    const bool started = WaitForSingleObject(ready, 10000) == WAIT_OBJECT_0;
    if (started) Sleep(static_cast<DWORD>(delayMs(random)));
    TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(ready);
    ASSERT_TRUE(started) << "the writer never completed a write (status " << status << ")";
    if (status != 9) ++ended;

    const std::string now = Read(file);
    ASSERT_TRUE(now == weu || now == eus)
        << "after kill " << kills + 1 << " the file holds " << now.size() << " bytes";
    int left = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (settings::IsTemporaryName(Text(entry.path().filename().wstring()), stem)) ++left;
      ASSERT_TRUE(entry.path().filename() == L"GameSettings.ini" ||
                  settings::IsTemporaryName(Text(entry.path().filename().wstring()), stem))
          << "a stray file after kill " << kills + 1;
    }
    ASSERT_LE(left, 1) << "leftover temporary files piled up by kill " << kills + 1;
    if (left > 0) ++killsLeavingATemporaryFile;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(kills, kKills) << "stopped at the time limit";
  EXPECT_EQ(ended, 0) << "writers that ended before their kill";
  std::cout << "kills survived: " << kills
            << ", kills that left a temporary file: " << killsLeavingATemporaryFile << ", "
            << seconds << " s\n";

  // The folder still works: the next write sets the key and clears what a kill left.
  ASSERT_TRUE(settings::WriteIniValue(Text(file.wstring()), "ONLINE", "DataCenterHint", "wja"));
  EXPECT_EQ(Read(file), Content("wja"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  std::error_code ignored;
  fs::remove_all(folder.parent_path(), ignored);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"--writer") return RunWriter(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
