#pragma once

// The folders with links that the tests of links work on, named to them in the environment
// variable QUILLMERE_LINK_FIXTURE. Below its root:
//   profile\Documents\My Games\Rainbow Six - Siege\folder-link      -> system
//   profile\Documents\My Games\Rainbow Six - Siege\real\GameSettings.ini
//   profile\Documents\My Games\Rainbow Six - Siege\zfile-link\GameSettings.ini -> system\other.ini
//   system\GameSettings.ini, system\other.ini                         each "[ONLINE]" CR LF
//   linked-home\Documents                                            -> linked-documents
//   linked-documents                                                 a folder
// Windows makes them here. Wine 8 makes no links (its CreateSymbolicLinkW does nothing), so under
// Wine tests/win32/wine_selftest.sh makes the same on the Unix side and names it.

#include <string>

namespace selftest {

inline constexpr wchar_t kLinkFixtureVariable[] = L"QUILLMERE_LINK_FIXTURE";

// Makes the folders below root, which must not exist yet. False, with why, when the system makes
// no links here.
bool MakeLinkFixture(const std::wstring& root, std::string& why);

}  // namespace selftest
