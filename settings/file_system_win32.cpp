// The file-system and environment operations of the region lock on Windows.
//
// Every name and path reaches Windows through the wide-character functions, converted by the one
// rule of both builds (app/gb18030.h), so a user, Documents or account folder name is found and
// written whatever the system's ANSI code page is, and whether or not GBK can spell it.
//
// The settings file is updated as on Linux, byte for byte (settings/ini_file.h), and put in place
// by one rename that waits out brief holds (settings/replace_win32.h).

#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/gb18030.h"
#include "settings/file_system.h"
#include "settings/ini_file.h"
#include "settings/replace_win32.h"
#include "settings/session_user_win32.h"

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

bool Matches(const WIN32_FIND_DATAW& entry, int mask) {
  return (entry.dwFileAttributes & static_cast<DWORD>(mask)) != 0;
}

// Moves on from a found entry to the first that matches the mask; empty (and the handle closed)
// when the enumeration ends first.
app::Text FirstMatch(FindHandle& handle, WIN32_FIND_DATAW& entry, int mask) {
  auto* enumeration = static_cast<Win32Enumeration*>(handle.get());
  while (!Matches(entry, mask)) {
    if (!FindNextFileW(enumeration->find(), &entry)) {
      handle.reset();
      return app::Text();
    }
  }
  return app::TextFromWide(entry.cFileName);
}

// The absolute form of path, so that the file is replaced in its own folder whatever the current
// folder is.
std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

// The path of the file that handle has open, links followed; empty when the system cannot tell.
std::wstring FinalPath(HANDLE file) {
  wchar_t buffer[MAX_PATH + 8];
  DWORD length = GetFinalPathNameByHandleW(file, buffer, MAX_PATH + 8, FILE_NAME_NORMALIZED);
  if (length == 0) return std::wstring();
  if (length < MAX_PATH + 8) return std::wstring(buffer, length);
  std::wstring path(length, L'\0');
  length = GetFinalPathNameByHandleW(file, path.data(), length, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  return path;
}

// path without the \\?\ that GetFinalPathNameByHandleW puts before it (\\?\UNC\server for
// \\server).
std::wstring WithoutLongPathPrefix(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

// True when a path that GetFinalPathNameByHandleW gave names the same place as a full path, as the
// file system compares names (ignoring case).
bool SamePath(const std::wstring& final, const std::wstring& full) {
  const std::wstring plain = WithoutLongPathPrefix(final);
  return !plain.empty() &&
         CompareStringOrdinal(plain.c_str(), static_cast<int>(plain.size()), full.c_str(),
                              static_cast<int>(full.size()), TRUE) == CSTR_EQUAL;
}

// The whole content of the open file, or nothing on a read error.
std::optional<std::string> ReadAll(HANDLE file) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x7FFFFFFF) return std::nullopt;
  std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(content.size() - done);
    if (!ReadFile(file, content.data() + done, want, &got, nullptr)) return std::nullopt;
    if (got == 0) break;  // the file shrank meanwhile
    done += got;
  }
  content.resize(done);
  return content;
}

}  // namespace

app::Text ReadEnvVar(const app::Text& name) {
  const std::wstring wideName = app::TextToWide(name);
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return app::Text();
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return app::Text();
  value.resize(length);
  return app::TextFromWide(value);
}

app::Text HomeFolder() { return ReadEnvVar("USERPROFILE"); }

app::Text ShellDocumentsFolder() {
  PWSTR path = nullptr;
  app::Text folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) {
    folder = app::TextFromWide(path);
  }
  CoTaskMemFree(path);
  return folder;
}

std::vector<app::Text> SessionUserDocumentsFolders() {
  const std::wstring session = win32::SessionUserSid();
  const std::wstring process = win32::ProcessUserSid();
  if (session.empty() || process.empty() || _wcsicmp(session.c_str(), process.c_str()) == 0) {
    return {};
  }
  std::vector<app::Text> folders;
  for (const std::wstring& folder : win32::DocumentsFoldersOf(session)) {
    folders.push_back(app::TextFromWide(folder));
  }
  return folders;
}

std::string EntryIdentity(const app::Text& path) {
  // No access asked for, so no other program's way of opening it stands in the way; backup
  // semantics open folders too.
  win32::Handle entry(CreateFileW(app::TextToWide(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!entry.valid() || !GetFileInformationByHandle(entry.get(), &information)) {
    return std::string();
  }
  return std::to_string(information.dwVolumeSerialNumber) + ":" +
         std::to_string(information.nFileIndexHigh) + ":" +
         std::to_string(information.nFileIndexLow);
}

app::Text FindFirstEntry(const app::Text& pattern, int mask, FindHandle& handle) {
  handle.reset();
  WIN32_FIND_DATAW entry = {};
  const HANDLE find = FindFirstFileW(app::TextToWide(pattern).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return app::Text();
  handle = std::make_unique<Win32Enumeration>(find);
  return FirstMatch(handle, entry, mask);
}

app::Text FindNextEntry(FindHandle& handle, int mask) {
  auto* enumeration = static_cast<Win32Enumeration*>(handle.get());
  if (enumeration == nullptr) return app::Text();
  WIN32_FIND_DATAW entry = {};
  if (!FindNextFileW(enumeration->find(), &entry)) {
    handle.reset();
    return app::Text();
  }
  return FirstMatch(handle, entry, mask);
}

void EndFind(FindHandle& handle) { handle.reset(); }

bool EntryExists(const app::Text& path) {
  WIN32_FIND_DATAW entry = {};
  const HANDLE find = FindFirstFileW(app::TextToWide(path).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool RestoreLeftover(const app::Text& path) {
  return win32::RestoreLeftover(FullPath(app::TextToWide(path)));
}

bool WriteIniValue(const app::Text& path, const app::Text& section, const app::Text& key,
                   const IniValue& value, Place place) {
  const std::wstring full = FullPath(app::TextToWide(path));
  // Another user can swap a folder of theirs for a link to a folder of the system's at any moment,
  // to have this elevated program write there. The account folder is therefore held open
  // without delete sharing for the whole write, so that neither it nor a folder above it can be
  // renamed or replaced meanwhile, and it must be where its path says, with no link on the way.
  const std::wstring folder = win32::FolderOf(full);
  const win32::Handle pinned(place == Place::kOtherUser
                                 ? CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                                 : INVALID_HANDLE_VALUE);
  if (place == Place::kOtherUser &&
      (!pinned.valid() || !SamePath(FinalPath(pinned.get()), folder))) {
    return false;
  }
  // Shared for reading only, and asking for the right to replace it: a file that another program
  // keeps open for writing, or without letting it be renamed over (which the replacement needs),
  // fails here, before anything is written, once the wait for a brief hold is over. A folder of
  // that name fails too.
  win32::Handle original(win32::OpenForReplacement(full));
  if (!original.valid()) return false;
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(original.get(), &information)) return false;
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  // Through a link, its target is written and the link stays a link; in another user's places a
  // link is not followed.
  std::wstring target = FinalPath(original.get());
  if (target.empty()) target = full;
  if (place == Place::kOtherUser && !SamePath(target, full)) return false;
  const std::optional<std::string> content = ReadAll(original.get());
  win32::KeptProperties kept;
  if (!content || !win32::ReadKeptProperties(original.get(), kept)) return false;
  original.Close();  // before the rename, which needs the file shared for it

  const std::optional<std::string> updated = SetIniValue(*content, section, key, value);
  if (!updated) return false;
  if (*updated == *content) return true;
  return win32::ReplaceContent(target, kept, *updated);
}

}  // namespace settings
