// The file-system and environment operations of the region lock on Windows: the process
// environment, FindFirstFileA/FindNextFileA and WritePrivateProfileStringA. Names and paths stay in
// the ANSI code page, as the texts of the program are.

#include <windows.h>

#include <cstdlib>

#include "settings/file_system.h"

namespace settings {

namespace {

class Win32Enumeration : public Enumeration {
 public:
  explicit Win32Enumeration(HANDLE find) : find_(find) {}
  ~Win32Enumeration() override { FindClose(find_); }
  Win32Enumeration(const Win32Enumeration&) = delete;
  Win32Enumeration& operator=(const Win32Enumeration&) = delete;

  HANDLE find() const { return find_; }

 private:
  HANDLE find_;
};

bool Matches(const WIN32_FIND_DATAA& entry, int mask) {
  return (entry.dwFileAttributes & static_cast<DWORD>(mask)) != 0;
}

// Moves on from a found entry to the first that matches the mask; empty (and the handle closed)
// when the enumeration ends first.
app::Text FirstMatch(FindHandle& handle, WIN32_FIND_DATAA& entry, int mask) {
  auto* enumeration = static_cast<Win32Enumeration*>(handle.get());
  while (!Matches(entry, mask)) {
    if (!FindNextFileA(enumeration->find(), &entry)) {
      handle.reset();
      return app::Text();
    }
  }
  return app::Text(entry.cFileName);
}

}  // namespace

app::Text ReadEnvVar(const app::Text& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? app::Text() : app::Text(value);
}

app::Text HomeFolder() { return ReadEnvVar("USERPROFILE"); }

app::Text FindFirstEntry(const app::Text& pattern, int mask, FindHandle& handle) {
  handle.reset();
  WIN32_FIND_DATAA entry = {};
  const HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return app::Text();
  handle = std::make_unique<Win32Enumeration>(find);
  return FirstMatch(handle, entry, mask);
}

app::Text FindNextEntry(FindHandle& handle, int mask) {
  auto* enumeration = static_cast<Win32Enumeration*>(handle.get());
  if (enumeration == nullptr) return app::Text();
  WIN32_FIND_DATAA entry = {};
  if (!FindNextFileA(enumeration->find(), &entry)) {
    handle.reset();
    return app::Text();
  }
  return FirstMatch(handle, entry, mask);
}

void EndFind(FindHandle& handle) { handle.reset(); }

bool EntryExists(const app::Text& path) {
  WIN32_FIND_DATAA entry = {};
  const HANDLE find = FindFirstFileA(path.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool WriteIniValue(const app::Text& path, const app::Text& section, const app::Text& key,
                   const app::Text& value) {
  // Only exactly TRUE counts as success.
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) == 1;
}

}  // namespace settings
