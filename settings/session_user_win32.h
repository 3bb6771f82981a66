#pragma once

// The user signed in to this desktop session, who is not always the account the program runs as:
// a standard user who elevates with an administrator's password, and Windows 11's administrator
// protection, run elevated programs as another account, whose USERPROFILE, HKCU and Documents are
// not the player's.

#include <string>
#include <vector>

namespace settings::win32 {

// The SID, in string form, of the user signed in to this process's desktop session; empty when it
// cannot be told.
std::wstring SessionUserSid();

// The SID of the account this process runs as; empty when it cannot be told.
std::wstring ProcessUserSid();

// The Documents folders of the signed-in user with this SID, as their own Explorer names them:
// their profile's Documents, then their shell Documents folder where it is set. Empty when the
// profile is not known. Read from the registry (the profile list, and the user's own hive, which
// is loaded while they are signed in) without any privilege.
std::vector<std::wstring> DocumentsFoldersOf(const std::wstring& sid);

namespace testing {
// Makes SessionUserSid give sid; an empty one brings back the real answer.
void SetSessionUserSid(std::wstring sid);
}  // namespace testing

}  // namespace settings::win32
