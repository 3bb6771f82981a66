#pragma once

// How the Windows build puts a settings file's new content in place, and the seam its tests use.
//
// The new content goes to a temporary file beside the original (settings/temporary_name.h), which
// takes over what a user could notice of the original (hidden, system and archive attributes, the
// creation time, access rules of its own) and is flushed; then one rename puts it over the
// original. On NTFS that rename is a single step: a crash or a kill at any moment leaves the old
// file or the new one. ReplaceFileW is not used: it has half-done results (the original gone and
// the new content still under the temporary name) that the caller would have to repair.
//
// Scanners, the search indexer and sync clients open files that were just written for moments up
// to about a second: every step that another program's open handle can stop (opening the
// original, creating the temporary file, the rename) is tried again for about two seconds before
// the write fails.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace settings::win32 {

// Owns a file handle.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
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

// How long a brief hold is waited out, and the first and the longest pause between two tries.
inline constexpr DWORD kPatienceMs = 2000;
inline constexpr DWORD kFirstPauseMs = 10;
inline constexpr DWORD kLongestPauseMs = 500;

// The folder part of a path, without the final separator; "." for a bare name.
std::wstring FolderOf(const std::wstring& path);

// Opens the existing file at path (a full path) for reading and for being replaced, shared for
// reading only, waiting out brief holds. INVALID_HANDLE_VALUE on failure; a read-only file and a
// folder fail at once.
HANDLE OpenForReplacement(const std::wstring& path);

// What the new file keeps of the one it replaces, as a user could notice it: the hidden, system,
// archive and not-indexed attributes, the creation time, and access rules of its own (a file
// whose rules are all inherited from its folder gets the same from the same folder).
struct KeptProperties {
  DWORD attributes = 0;
  FILETIME created = {};
  bool ownRules = false;             // rules is to be given to the new file
  bool rulesProtected = false;       // rules inherit nothing from the folder
  std::vector<std::uint32_t> rules;  // an ACL; empty with ownRules: no list at all
};

// Reads them from the open original; false when its access rules cannot be read.
bool ReadKeptProperties(HANDLE original, KeptProperties& kept);

// The access rules part of kept for an original whose list is dacl (null: none at all), protected
// from inheritance or not. False when the list cannot be read or copied.
bool KeepAccessRules(const ACL* dacl, bool isProtected, KeptProperties& kept);

// Puts content in place of the file at target (a full path, no link, no longer open here), giving
// the new file what kept holds. True when target holds content; on failure it holds what it held
// before. A temporary file is removed only while target exists, so it is never removed while it
// is the only copy of the file.
bool ReplaceContent(const std::wstring& target, const KeptProperties& kept,
                    std::string_view content);

// When no file is at path but temporary files that a cut-off replacement left beside it are, the
// newest complete one (no longer read-only, not empty) is the only copy of
// the file: puts it back under path. True when it did.
bool RestoreLeftover(const std::wstring& path);

namespace testing {

enum class Step { kOpen, kCreateTemporary, kRename, kRemoveTemporary, kPutBack };

// Called before every try of a step with the step and the path it works on (the temporary file's
// for kCreateTemporary and kRemoveTemporary; the file's own for kRename and kPutBack). An error
// code other than 0 makes that try fail with it, as if the system had given it; the fault may also
// change the files meanwhile, as another program would.
using Fault = std::function<DWORD(Step step, const std::wstring& path)>;
void SetFault(Fault fault);

}  // namespace testing

}  // namespace settings::win32
