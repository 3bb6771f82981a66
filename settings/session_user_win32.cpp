#include "settings/session_user_win32.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
#include <wtsapi32.h>
// clang-format on

#include <optional>

namespace settings::win32 {

namespace {

std::wstring& SessionUserOverride() {
  static std::wstring sid;
  return sid;
}

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return std::wstring();
  std::wstring result = text;
  LocalFree(text);
  return result;
}

std::wstring SessionText(WTS_INFO_CLASS what) {
  LPWSTR text = nullptr;
  DWORD bytes = 0;
  if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &text,
                                   &bytes)) {
    return std::wstring();
  }
  std::wstring result = text != nullptr ? text : L"";
  WTSFreeMemory(text);
  return result;
}

// A string value of a key below root, not expanded; nothing when it is missing. The 64-bit view
// of the registry, where the profile list is, also from this 32-bit program.
std::optional<std::wstring> RegistryText(HKEY root, const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::optional<std::wstring> value;
  DWORD bytes = 0;
  constexpr DWORD kStrings = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  if (RegGetValueW(opened, nullptr, name, kStrings, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(opened, nullptr, name, kStrings, nullptr, text.data(), &bytes) ==
        ERROR_SUCCESS) {
      text.resize(wcsnlen(text.c_str(), text.size()));
      value = std::move(text);
    }
  }
  RegCloseKey(opened);
  return value;
}

// Variables that differ from user to user: this process has the other account's values.
bool IsPersonalVariable(const std::wstring& name) {
  for (const wchar_t* personal : {L"USERNAME", L"USERDOMAIN", L"HOMEDRIVE", L"HOMEPATH",
                                  L"HOMESHARE", L"APPDATA", L"LOCALAPPDATA", L"TEMP", L"TMP",
                                  L"OneDrive", L"OneDriveConsumer", L"OneDriveCommercial"}) {
    if (_wcsicmp(name.c_str(), personal) == 0) return true;
  }
  return false;
}

std::wstring Expand(const std::wstring& sid, const std::wstring& profile, const std::wstring& text,
                    int depth);

// The value of %name% for the user: USERPROFILE is their profile; then their own variables;
// then the system's. Nothing when it cannot be told.
std::optional<std::wstring> Variable(const std::wstring& sid, const std::wstring& profile,
                                     const std::wstring& name, int depth) {
  if (_wcsicmp(name.c_str(), L"USERPROFILE") == 0) {
    if (profile.empty()) return std::nullopt;
    return profile;
  }
  for (const wchar_t* key : {L"\\Environment", L"\\Volatile Environment"}) {
    if (std::optional<std::wstring> value = RegistryText(HKEY_USERS, sid + key, name.c_str())) {
      if (depth > 0) return std::nullopt;
      std::wstring expanded = Expand(sid, profile, *value, depth + 1);
      if (expanded.empty()) return std::nullopt;
      return expanded;
    }
  }
  if (name.empty() || IsPersonalVariable(name)) return std::nullopt;
  const DWORD needed = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  value.resize(length);
  return value;
}

// text with each %name% replaced as the user's own Explorer would; empty when one cannot be told.
std::wstring Expand(const std::wstring& sid, const std::wstring& profile, const std::wstring& text,
                    int depth) {
  std::wstring result;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(L'%', at);
    if (open == text.npos) {
      result.append(text, at);
      break;
    }
    const std::size_t close = text.find(L'%', open + 1);
    if (close == text.npos) {
      result.append(text, at);
      break;
    }
    result.append(text, at, open - at);
    const std::optional<std::wstring> value =
        Variable(sid, profile, text.substr(open + 1, close - open - 1), depth);
    if (!value) return std::wstring();
    result += *value;
    at = close + 1;
  }
  return result;
}

}  // namespace

void testing::SetSessionUserSid(std::wstring sid) { SessionUserOverride() = std::move(sid); }

std::wstring SessionUserSid() {
  if (!SessionUserOverride().empty()) return SessionUserOverride();
  const std::wstring user = SessionText(WTSUserName);
  if (user.empty()) return std::wstring();
  const std::wstring domain = SessionText(WTSDomainName);
  const std::wstring account = domain.empty() ? user : domain + L"\\" + user;
  BYTE sid[SECURITY_MAX_SID_SIZE] = {};
  DWORD sidSize = sizeof sid;
  wchar_t foundDomain[256] = {};
  DWORD domainSize = 256;
  SID_NAME_USE use = SidTypeUnknown;
  if (!LookupAccountNameW(nullptr, account.c_str(), sid, &sidSize, foundDomain, &domainSize,
                          &use)) {
    return std::wstring();
  }
  return SidText(sid);
}

std::wstring ProcessUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  DWORD size = 0;
  std::wstring sid;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    sid = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  }
  CloseHandle(token);
  return sid;
}

std::vector<std::wstring> DocumentsFoldersOf(const std::wstring& sid) {
  const std::optional<std::wstring> image = RegistryText(
      HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid,
      L"ProfileImagePath");
  if (!image) return {};
  const std::wstring profile = Expand(sid, std::wstring(), *image, 0);
  if (profile.empty()) return {};
  std::vector<std::wstring> folders = {profile + L"\\Documents"};
  // Where their Explorer shows Documents: "User Shell Folders" keeps the form with variables,
  // "Shell Folders" the expanded form of older systems.
  const std::wstring explorer = sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
  std::wstring shell;
  if (const auto value =
          RegistryText(HKEY_USERS, explorer + L"\\User Shell Folders", L"Personal")) {
    shell = Expand(sid, profile, *value, 0);
  } else if (const auto old =
                 RegistryText(HKEY_USERS, explorer + L"\\Shell Folders", L"Personal")) {
    shell = *old;
  }
  if (!shell.empty()) folders.push_back(shell);
  return folders;
}

}  // namespace settings::win32
