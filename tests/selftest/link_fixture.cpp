/*
 * Builds the folder tree that the link tests read. It creates the folders, writes the same
 * one-line INI text into three files, then makes three symbolic links and verifies each of them.
 * Success means every link exists as a reparse point. A single failure reports that the system
 * makes no links here.
 */
#include "tests/selftest/link_fixture.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace selftest {

namespace {

namespace fs = std::filesystem;

// SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (Windows 10 1703): in developer mode links need no
// administrator rights.
constexpr DWORD kUnprivileged = 0x2;

// A link that is really there: a system can report success and make nothing.
bool MakeLink(const fs::path& link, const fs::path& target, bool folder) {
  const DWORD flags = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // If the call with the unprivileged flag fails, it is repeated with only the folder flag, which
  // works for an administrator.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags | kUnprivileged) &&
      !CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) {
    return false;
  }
  // Checks what is on disk, since the call's success alone does not prove the link exists.
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool MakeLinkFixture(const std::wstring& rootName, std::string& why) {
  const fs::path root(rootName);
  const fs::path games = root / L"profile" / L"Documents" / L"My Games" / L"Rainbow Six - Siege";
  std::error_code error;
  for (const fs::path& folder : {games / L"real", games / L"zfile-link", root / L"system",
                                 root / L"linked-home", root / L"linked-documents"}) {
    fs::create_directories(folder, error);
  }
  for (const fs::path& file :
       {games / L"real" / L"GameSettings.ini", root / L"system" / L"GameSettings.ini",
        root / L"system" / L"other.ini"}) {
    std::ofstream(file, std::ios::binary) << "[ONLINE]\r\n";
  }
  // The links are made in order and the first failure stops the rest.
  if (error || !MakeLink(games / L"folder-link", root / L"system", true) ||
      !MakeLink(games / L"zfile-link" / L"GameSettings.ini", root / L"system" / L"other.ini",
                false) ||
      !MakeLink(root / L"linked-home" / L"Documents", root / L"linked-documents", true)) {
    why = "this system makes no links here";
    return false;
  }
  return true;
}

}  // namespace selftest
