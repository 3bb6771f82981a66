#include "settings/replace_win32.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/gb18030.h"
#include "settings/temporary_name.h"

namespace settings::win32 {

namespace {

testing::Fault& CurrentFault() {
  static testing::Fault fault;
  return fault;
}

// Errors that another program's open handle gives for a moment: a scanner, the indexer or a sync
// client reading the file, or a file being deleted.
bool IsBriefHold(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// Runs attempt (true on success, otherwise with the reason in GetLastError) until it succeeds,
// fails for a reason other than a brief hold, or kPatienceMs have passed, pausing 10, 20, 40 ...
// ms (at most kLongestPauseMs) between tries. On failure GetLastError tells the last reason.
template <typename Attempt>
bool Patiently(testing::Step step, const std::wstring& path, Attempt attempt) {
  const ULONGLONG start = GetTickCount64();
  DWORD pause = kFirstPauseMs;
  for (;;) {
    const testing::Fault& fault = CurrentFault();
    const DWORD injected = fault ? fault(step, path) : 0;
    if (injected == 0 && attempt()) return true;
    const DWORD error = injected != 0 ? injected : GetLastError();
    const ULONGLONG waited = GetTickCount64() - start;
    if (!IsBriefHold(error) || waited >= kPatienceMs) {
      SetLastError(error);
      return false;
    }
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(pause, kPatienceMs - waited)));
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == path.npos ? path : path.substr(separator + 1);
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

// Deletes a file of ours, which may still be read-only (see MakeTemporaryFile).
bool RemoveFile(const std::wstring& path) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.c_str()) != 0;
}

// Calls visit(full path, entry) for every file in folder named as a temporary file for replacing
// the file named name (and nothing else: a user's own ".GameSettings.ini.backup" is never one).
template <typename Visit>
void ForEachLeftover(const std::wstring& folder, const std::wstring& name, Visit visit) {
  const app::Text stem = TemporaryStem(app::TextFromWide(name));
  WIN32_FIND_DATAW entry = {};
  const HANDLE find =
      FindFirstFileW((folder + L"\\" + app::TextToWide(stem) + L"*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        IsTemporaryName(app::TextFromWide(entry.cFileName), stem)) {
      visit(folder + L"\\" + entry.cFileName, entry);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

// A write that was killed before its rename leaves its temporary file behind; the next write of
// the same file clears such leftovers, so they never pile up. Only while the file itself is there:
// then a leftover is never the only copy of it.
void RemoveStaleTemporaries(const std::wstring& target) {
  if (!IsFile(target)) return;
  ForEachLeftover(FolderOf(target), NameOf(target),
                  [](const std::wstring& path, const WIN32_FIND_DATAW&) { RemoveFile(path); });
}

// A new temporary file beside target, opened for writing (and for setting its access rules) and
// shared with nobody. path receives its name.
HANDLE MakeTemporaryFile(const std::wstring& target, std::wstring& path) {
  RemoveStaleTemporaries(target);
  const std::wstring folder = FolderOf(target);
  const app::Text stem = TemporaryStem(app::TextFromWide(NameOf(target)));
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
    HANDLE file = INVALID_HANDLE_VALUE;
    if (Patiently(testing::Step::kCreateTemporary, path, [&] {
          // Read-only until it is complete (GiveAttributes clears the mark): how RestoreLeftover
          // tells a cut-off write. The attribute binds later opens, not this handle.
          file = CreateFileW(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_READONLY, nullptr);
          return file != INVALID_HANDLE_VALUE;
        })) {
      return file;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

bool GiveAttributes(HANDLE temporary, const KeptProperties& kept) {
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.CreationTime.LowPart = kept.created.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(kept.created.dwHighDateTime);
  basic.FileAttributes = kept.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : kept.attributes;
  return SetFileInformationByHandle(temporary, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool GiveAccessRules(HANDLE temporary, const KeptProperties& kept) {
  if (!kept.ownRules) return true;
  auto* rules = kept.rules.empty()
                    ? nullptr
                    : reinterpret_cast<PACL>(const_cast<std::uint32_t*>(kept.rules.data()));
  const SECURITY_INFORMATION flow = kept.rulesProtected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION;
  return SetSecurityInfo(temporary, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | flow, nullptr,
                         nullptr, rules, nullptr) == ERROR_SUCCESS;
}

// Renames from over nothing (to must not exist), waiting out brief holds.
bool PutBack(const std::wstring& from, const std::wstring& to) {
  return Patiently(testing::Step::kPutBack, to, [&] {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  });
}

}  // namespace

void testing::SetFault(Fault fault) { CurrentFault() = std::move(fault); }

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == path.npos ? std::wstring(L".") : path.substr(0, separator);
}

bool ReadKeptProperties(HANDLE original, KeptProperties& kept) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(original, &information)) return false;
  kept.attributes =
      information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  kept.created = information.ftCreationTime;
  kept.ownRules = false;
  kept.rulesProtected = false;
  kept.rules.clear();

  // A volume that keeps no access rules (FAT) has none to keep.
  DWORD volumeFlags = 0;
  if (!GetVolumeInformationByHandleW(original, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr,
                                     0) ||
      (volumeFlags & FILE_PERSISTENT_ACLS) == 0) {
    return true;
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(original, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  const bool ok = KeepAccessRules(dacl, (control & SE_DACL_PROTECTED) != 0, kept);
  LocalFree(descriptor);
  return ok;
}

bool KeepAccessRules(const ACL* dacl, bool isProtected, KeptProperties& kept) {
  kept.rulesProtected = isProtected;
  kept.ownRules = false;
  kept.rules.clear();
  if (dacl == nullptr) {
    kept.ownRules = true;  // no list at all: everyone may do anything
    return true;
  }
  // A protected list is kept whole; otherwise its own entries are, and the new file inherits the
  // rest from the folder as the original did.
  std::vector<ACE_HEADER*> own;
  DWORD size = sizeof(ACL);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) return false;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (!isProtected && (header->AceFlags & INHERITED_ACE) != 0) continue;
    own.push_back(header);
    size += header->AceSize;
  }
  if (own.empty() && !isProtected) return true;
  kept.ownRules = true;
  kept.rules.assign((size + 3) / 4, 0);  // an ACL is DWORD-aligned
  auto* rules = reinterpret_cast<PACL>(kept.rules.data());
  bool ok = InitializeAcl(rules, size, dacl->AclRevision) != 0;
  for (ACE_HEADER* header : own) {
    ok = ok && AddAce(rules, dacl->AclRevision, MAXDWORD, header, header->AceSize) != 0;
  }
  return ok;
}

HANDLE OpenForReplacement(const std::wstring& path) {
  // A read-only file refuses DELETE, and a folder refuses to be opened as a file, with the error
  // of a brief hold: neither changes by waiting.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    SetLastError((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_DIRECTORY
                                                              : ERROR_FILE_READ_ONLY);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  Patiently(testing::Step::kOpen, path, [&] {
    file = CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
  });
  return file;
}

bool ReplaceContent(const std::wstring& target, const KeptProperties& kept,
                    std::string_view content) {
  std::wstring temporary;
  Handle file(MakeTemporaryFile(target, temporary));
  if (!file.valid()) return false;
  bool ok = WriteAll(file.get(), content) && GiveAttributes(file.get(), kept) &&
            GiveAccessRules(file.get(), kept) && FlushFileBuffers(file.get()) != 0;
  ok = file.Close() && ok;
  const auto removeTemporary = [&] {
    Patiently(testing::Step::kRemoveTemporary, temporary, [&] { return RemoveFile(temporary); });
  };
  if (!ok) {
    removeTemporary();
    return false;
  }
  if (Patiently(testing::Step::kRename, target, [&] {
        return MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      })) {
    return true;
  }
  if (IsFile(target)) {
    removeTemporary();
    return false;
  }
  // The original has gone meanwhile (another program removed or moved it): the temporary file,
  // complete and flushed, is all there is. It goes in the original's place, or stays for
  // RestoreLeftover.
  return PutBack(temporary, target);
}

bool RestoreLeftover(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  std::wstring newest;
  FILETIME newestTime = {};
  ForEachLeftover(
      FolderOf(path), NameOf(path),
      [&](const std::wstring& leftover, const WIN32_FIND_DATAW& entry) {
        // Still read-only: its write was cut off before it was complete.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return;
        if (entry.nFileSizeHigh == 0 && entry.nFileSizeLow == 0) return;
        if (!newest.empty() && CompareFileTime(&entry.ftLastWriteTime, &newestTime) <= 0) {
          return;
        }
        newest = leftover;
        newestTime = entry.ftLastWriteTime;
      });
  return !newest.empty() && PutBack(newest, path);
}

}  // namespace settings::win32
