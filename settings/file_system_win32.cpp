// The file-system and environment operations of the region lock on Windows.
//
// Every name and path reaches Windows through the wide-character functions, converted by the one
// rule of both builds (app/gb18030.h), so a user, Documents or account folder name is found and
// written whatever the system's ANSI code page is, and whether or not GBK can spell it.
//
// The settings file is updated as on Linux: the new content (settings/ini_file.h) goes to a
// temporary file beside the original, which is flushed and then put in the original's place in
// one step by ReplaceFileW, which keeps the original's attributes, security and creation time.
// A crash at any moment leaves the old file or the new one, never a mixture; a failure leaves the
// original as it was.
//
// Wine's ReplaceFileW is not one step: it moves the original aside to an "rf*.tmp" file, then
// moves the new file in (a crash between the two leaves no settings file), and it leaves that
// file behind when the first move fails. Under Wine the new file therefore goes in with
// MoveFileExW, a single rename there, after taking over the original's attributes itself.

#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/gb18030.h"
#include "settings/file_system.h"
#include "settings/ini_file.h"
#include "settings/temporary_name.h"

namespace settings {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes the handle now; false when closing failed (for a written file: not all of it is there).
  bool Close() {
    if (!valid()) return true;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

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

// The absolute form of path; ReplaceFileW wants one (Wine's fails on a relative path).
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

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == path.npos ? std::wstring(L".") : path.substr(0, separator);
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == path.npos ? path : path.substr(separator + 1);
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

bool WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(data.size() > 0x10000000 ? 0x10000000 : data.size());
    if (!WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

// A write that was killed between creating its temporary file and replacing the original leaves
// the file behind; the next write of the same file clears such leftovers (files named exactly as
// MakeTemporaryFile names them), so they never pile up.
void RemoveStaleTemporaries(const std::wstring& folder, const app::Text& stem) {
  WIN32_FIND_DATAW entry = {};
  const HANDLE find =
      FindFirstFileW((folder + L"\\" + app::TextToWide(stem) + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        IsTemporaryName(app::TextFromWide(entry.cFileName), stem)) {
      DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

// A new temporary file in folder for replacing the file named name, opened for writing and shared
// with nobody. path receives its name.
HANDLE MakeTemporaryFile(const std::wstring& folder, const std::wstring& name, std::wstring& path) {
  const app::Text stem = TemporaryStem(app::TextFromWide(name));
  RemoveStaleTemporaries(folder, stem);
  static constexpr char kAlphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) ^
                       (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    app::Text temporary = stem;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      temporary.push_back(kAlphabet[(seed >> 33) % 62]);
    }
    path = folder + L"\\" + app::TextToWide(temporary);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool UnderWine() {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// Gives the temporary file the original's hidden, system and archive attributes. ReplaceFileW does
// this itself; the rename under Wine does not.
bool TakeOverAttributes(HANDLE temporary, const BY_HANDLE_FILE_INFORMATION& original) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = original.dwFileAttributes & kKept;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(temporary, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool PutInPlace(const std::wstring& target, const std::wstring& temporary) {
  if (UnderWine()) {
    return MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  return ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                      nullptr, nullptr) != 0;
}

// Puts content in place of the file at target (a full path), whose information is original.
bool ReplaceWith(const std::wstring& target, const BY_HANDLE_FILE_INFORMATION& original,
                 std::string_view content) {
  std::wstring temporary;
  Handle file(MakeTemporaryFile(FolderOf(target), NameOf(target), temporary));
  if (!file.valid()) return false;
  bool ok = WriteAll(file.get(), content) && TakeOverAttributes(file.get(), original) &&
            FlushFileBuffers(file.get()) != 0;
  ok = file.Close() && ok;
  ok = ok && PutInPlace(target, temporary);
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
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

std::string EntryIdentity(const app::Text& path) {
  // No access asked for, so no other program's way of opening it stands in the way; backup
  // semantics open folders too.
  Handle entry(CreateFileW(app::TextToWide(path).c_str(), 0,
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

bool WriteIniValue(const app::Text& path, const app::Text& section, const app::Text& key,
                   const app::Text& value) {
  const std::wstring full = FullPath(app::TextToWide(path));
  // Shared for reading only, and asking for the right to replace it: a file that another program
  // holds open for writing, or without letting it be deleted or renamed meanwhile (which the
  // replacement needs), fails here, before anything is written. A folder of that name fails too.
  Handle original(CreateFileW(full.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!original.valid()) return false;
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(original.get(), &information)) return false;
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  // Through a link, its target is written and the link stays a link.
  std::wstring target = FinalPath(original.get());
  if (target.empty()) target = full;
  const std::optional<std::string> content = ReadAll(original.get());
  original.Close();
  if (!content) return false;

  const std::optional<std::string> updated = SetIniValue(*content, section, key, value);
  if (!updated) return false;
  if (*updated == *content) return true;
  return ReplaceWith(target, information, *updated);
}

}  // namespace settings
