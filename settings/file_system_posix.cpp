// The file-system and environment operations of the region lock on POSIX (Linux).
//
// The program's texts are GBK; names on Linux are UTF-8. Names go to the program converted by the
// one rule of both builds (app/gb18030.h): GBK for every character GBK has, four-byte GB18030
// sequences whose second and fourth bytes are digits (never "\" or "|") for the rest. Paths
// arrive joined with "\": PosixPath turns every separator into "/" (a run of them into one) while
// scanning double-byte characters whole, so a second byte 0x5C ("\" in 誠) is never taken for one,
// and converts back to UTF-8. A name that is not UTF-8 passes as its bytes; its path is then found
// as those bytes.
//
// Enumeration follows readdir's order and leaves "." and ".." out; an entry has the directory
// attribute (16) when it is a folder or a link to one, otherwise FILE_ATTRIBUTE_NORMAL (0x80).

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gb18030.h"
#include "settings/file_system.h"
#include "settings/ini_file.h"
#include "settings/temporary_name.h"

namespace settings {

namespace {

// path with its separators as "/", a run of them as one; gbkAware keeps double-byte characters
// whole, so that their second byte is never taken for a separator.
std::string WithSlashes(std::string_view path, bool gbkAware) {
  std::string converted;
  converted.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char byte = path[i];
    if (gbkAware && app::IsGbkLeadByte(static_cast<unsigned char>(byte)) && i + 1 < path.size()) {
      converted.push_back(byte);
      converted.push_back(path[++i]);
      continue;
    }
    const char c = byte == '\\' ? '/' : byte;
    if (c == '/' && !converted.empty() && converted.back() == '/') continue;
    converted.push_back(c);
  }
  return converted;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string PosixPath(std::string_view path) {
  const std::optional<std::string> utf8 = app::TextToUtf8(WithSlashes(path, true));
  if (utf8 && Exists(*utf8)) return *utf8;
  // A name that came from the file system as its own bytes (not UTF-8) is found as those bytes.
  std::string raw = WithSlashes(path, false);
  if (!utf8 || Exists(raw)) return raw;
  return *utf8;
}

app::Text GbkName(const std::string& name) {
  // The codec is lossless for UTF-8, so the path finds the entry again.
  std::optional<app::Text> text = app::TextFromUtf8(name);
  return text ? std::move(*text) : name;
}

// The folder part of a converted path: "." without a separator, "/" for an entry of the root.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == path.npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == path.npos ? path : path.substr(slash + 1);
}

// Windows attribute bits that the enumeration reports.
constexpr int kAttributeDirectory = kDirectoryMask;  // FILE_ATTRIBUTE_DIRECTORY
constexpr int kAttributeNormal = 0x80;               // FILE_ATTRIBUTE_NORMAL

class PosixEnumeration : public Enumeration {
 public:
  PosixEnumeration(DIR* dir, std::string folder, std::string pattern)
      : dir_(dir), folder_(std::move(folder)), pattern_(std::move(pattern)) {}
  ~PosixEnumeration() override { closedir(dir_); }
  PosixEnumeration(const PosixEnumeration&) = delete;
  PosixEnumeration& operator=(const PosixEnumeration&) = delete;

  // The next entry that matches the pattern and the mask; nothing when the folder is exhausted
  // or reading it fails.
  std::optional<std::string> Next(int mask) {
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir_);
      if (entry == nullptr) return std::nullopt;  // end, or an error (errno set): the same here
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!NameMatches(name)) continue;
      if ((Attributes(*entry) & mask) != 0) return std::string(name);
    }
  }

 private:
  bool NameMatches(std::string_view name) const {
    // "*.*" matches every name on Windows, with or without a dot.
    if (pattern_ == "*" || pattern_ == "*.*") return true;
    if (pattern_.find_first_of("*?") == pattern_.npos) return name == pattern_;
    return fnmatch(pattern_.c_str(), std::string(name).c_str(), FNM_NOESCAPE) == 0;
  }

  int Attributes(const dirent& entry) const {
    bool directory = false;
    if (entry.d_type == DT_DIR) {
      directory = true;
    } else if (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN) {
      // Follow a link: a link to a folder counts as a folder. A broken link is not one.
      struct stat info {};
      const std::string path =
          folder_ == "/" ? "/" + std::string(entry.d_name) : folder_ + "/" + entry.d_name;
      directory = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return directory ? kAttributeDirectory : kAttributeNormal;
  }

  DIR* dir_;
  std::string folder_;
  std::string pattern_;
};

// Writes all of data to fd.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The whole content of the open file, or nothing on a read error.
std::optional<std::string> ReadAll(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

// A write that was killed between creating its temporary file and renaming it leaves the file
// behind; the next write of the same file clears such leftovers (regular files named exactly as
// MakeTemporaryFile names them), so they never pile up.
void RemoveStaleTemporaries(const std::string& folder, const std::string& stem) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, stem)) continue;
    struct stat info {};
    if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      unlinkat(dirFd, entry->d_name, 0);
    }
  }
  closedir(dir);
}

// A temporary file in folder for replacing the file named name, named by mkstemp from the stem
// and created with mode 0600. Returns its descriptor, or -1; path receives the name used.
int MakeTemporaryFile(const std::string& folder, const std::string& name, std::string& path) {
  const std::string stem = TemporaryStem(name);
  RemoveStaleTemporaries(folder, stem);
  path = (folder == "/" ? std::string() : folder) + "/" + stem + "XXXXXX";
  const int fd = mkstemp(path.data());
  // Without any permission until it is complete (ReplaceFile then gives it the original's mode):
  // how RestoreLeftover tells a cut-off write.
  if (fd >= 0 && fchmod(fd, 0) != 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // some file systems refuse it; the rename has happened either way
  close(fd);
}

// Replaces the regular file at path (no link) whose status is original with content: a temporary
// file beside it, flushed, given the original's mode (and owner when running as root), renamed
// over it. On failure the temporary file is removed and the original untouched.
bool ReplaceFile(const std::string& path, const struct stat& original, std::string_view content) {
  const std::string folder = FolderOf(path);
  std::string temporary;
  const int fd = MakeTemporaryFile(folder, NameOf(path), temporary);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  if (ok && geteuid() == 0) {
    // Only root can give the file back to its owner; a failure leaves it root's, still usable.
    [[maybe_unused]] const int ignored = fchown(fd, original.st_uid, original.st_gid);
  }
  ok = ok && fchmod(fd, original.st_mode & 07777) == 0;
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace

app::Text ReadEnvVar(const app::Text& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? app::Text() : GbkName(value);
}

app::Text HomeFolder() {
  app::Text home = ReadEnvVar("USERPROFILE");
  if (home.empty()) home = ReadEnvVar("HOME");
  return home;
}

// Linux desktops have no Documents folder of the shell's that the game would follow: the home
// folder's is the only one.
app::Text ShellDocumentsFolder() { return app::Text(); }

// A Linux program runs as the user who started it: there is no other signed-in user to look for.
std::vector<app::Text> SessionUserDocumentsFolders() { return {}; }

std::string EntryIdentity(const app::Text& path) {
  const std::string posixPath = PosixPath(path);
  struct stat info {};
  if (posixPath.empty() || stat(posixPath.c_str(), &info) != 0) return std::string();
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

app::Text FindFirstEntry(const app::Text& pattern, int mask, FindHandle& handle) {
  handle.reset();
  const std::string path = PosixPath(pattern);
  if (path.empty()) return app::Text();
  std::string folder = FolderOf(path);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return app::Text();
  auto enumeration = std::make_unique<PosixEnumeration>(dir, std::move(folder), NameOf(path));
  handle = std::move(enumeration);
  return FindNextEntry(handle, mask);
}

app::Text FindNextEntry(FindHandle& handle, int mask) {
  auto* enumeration = dynamic_cast<PosixEnumeration*>(handle.get());
  if (enumeration == nullptr) {
    handle.reset();
    return app::Text();
  }
  std::optional<std::string> name = enumeration->Next(mask);
  if (!name) {
    handle.reset();
    return app::Text();
  }
  return GbkName(*name);
}

void EndFind(FindHandle& handle) { handle.reset(); }

bool EntryExists(const app::Text& path) {
  const std::string posixPath = PosixPath(path);
  struct stat info {};
  return !posixPath.empty() && lstat(posixPath.c_str(), &info) == 0;
}

bool RestoreLeftover(const app::Text& path) {
  const std::string posixPath = PosixPath(path);
  struct stat info {};
  if (posixPath.empty() || lstat(posixPath.c_str(), &info) == 0) return false;
  const std::string folder = FolderOf(posixPath);
  const std::string stem = TemporaryStem(NameOf(posixPath));
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  std::string newest;
  timespec newestTime = {};
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, stem)) continue;
    struct stat leftover {};
    // A leftover without any permission was cut off before it was complete.
    if (fstatat(dirfd(dir), entry->d_name, &leftover, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(leftover.st_mode) || (leftover.st_mode & 07777) == 0 || leftover.st_size == 0) {
      continue;
    }
    const timespec time = leftover.st_mtim;
    if (!newest.empty() &&
        (time.tv_sec < newestTime.tv_sec ||
         (time.tv_sec == newestTime.tv_sec && time.tv_nsec <= newestTime.tv_nsec))) {
      continue;
    }
    newest = entry->d_name;
    newestTime = time;
  }
  closedir(dir);
  if (newest.empty()) return false;
  // Never over a file that has appeared meanwhile.
  const std::string from = (folder == "/" ? std::string() : folder) + "/" + newest;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, posixPath.c_str(), RENAME_NOREPLACE) != 0) {
    return false;
  }
  SyncFolder(folder);
  return true;
}

// A Linux program has only places of its own (SessionUserDocumentsFolders gives none).
bool WriteIniValue(const app::Text& path, const app::Text& section, const app::Text& key,
                   const IniValue& value, Place) {
  const std::string posixPath = PosixPath(path);
  if (posixPath.empty()) return false;
  // Write through a link to its target, so that the link stays a link.
  char* resolved = realpath(posixPath.c_str(), nullptr);
  if (resolved == nullptr) return false;  // the file must exist
  const std::string target = resolved;
  std::free(resolved);

  // O_NONBLOCK: a FIFO of that name must not hang the program; a regular file ignores it.
  const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat original {};
  std::optional<std::string> content;
  if (fstat(fd, &original) == 0 && S_ISREG(original.st_mode)) content = ReadAll(fd);
  close(fd);
  if (!content) return false;  // not a regular file (a folder, say), or unreadable
  // A file nobody may write is read-only, like the Windows attribute, even for root; access()
  // covers the permissions of everyone else.
  if ((original.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return false;

  const std::optional<std::string> updated = SetIniValue(*content, section, key, value);
  if (!updated) return false;
  if (*updated == *content) return true;
  return ReplaceFile(target, original, *updated);
}

}  // namespace settings
