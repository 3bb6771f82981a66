#pragma once

// A fake toolkit with the main window open, and a fresh home folder that USERPROFILE names while
// the test runs, with helpers to lay out account folders and run the lock from the menu.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/texts.h"
#include "regions/main_window.h"
#include "tests/scenario/scenario.h"

namespace faults {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// Names in folder that the writer's temporary files take: "." + the file's name + ".quillmere-"
// and six characters (mkstemp's XXXXXX).
inline std::vector<std::string> TemporaryFiles(const fs::path& folder, const std::string& name) {
  std::vector<std::string> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string entryName = entry.path().filename().string();
    if (entryName.rfind("." + name + ".quillmere-", 0) == 0) {
      found.push_back(entryName);
    }
  }
  return found;
}

inline std::string Success(const std::string& folder, const std::string& location,
                           const std::string& code) {
  return std::string(app::texts::kLockSuccessHead) + folder +
         std::string(app::texts::kLockSuccessMiddle) + location + "(" + code + ")";
}

// Row 1 of the region table: code "eus", location 美国弗吉尼亚.
inline constexpr int kVirginiaRow = scenario::kVirginiaRow;
inline const std::string kVirginia = "\xC3\xC0\xB9\xFA\xB8\xA5\xBC\xAA\xC4\xE1\xD1\xC7";

class FaultTest : public scenario::Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    std::string pattern = (fs::temp_directory_path() / "quill-faults-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
    SetHome(scratch / "home");
  }
  void TearDown() override {
    unsetenv("USERPROFILE");
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    Scenario::TearDown();
  }

  // Points USERPROFILE (and with it the settings root) at home; creates nothing.
  void SetHome(const fs::path& folder) {
    home = folder;
    root = home / "Documents" / "My Games" / "Rainbow Six - Siege";
    setenv("USERPROFILE", home.c_str(), 1);
  }

  // root/name/GameSettings.ini with content; the folder only when content is null.
  fs::path Account(const std::string& name, const char* content) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    if (content != nullptr) WriteFile(folder / "GameSettings.ini", content);
    return folder / "GameSettings.ini";
  }

  // Right-click the row and choose the lock entry; returns once every box has been closed.
  void Lock(int row) {
    fake.QueueMenuChoice(scenario::kLockChoice);
    fake.RightClickList(regions::RegionList, row);
  }

  // The titles of the boxes shown so far, in order.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const fake::Message& message : fake.Messages()) titles.push_back(message.title);
    return titles;
  }

  fs::path scratch;
  fs::path home;
  fs::path root;
};

}  // namespace faults
