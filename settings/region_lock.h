#pragma once

// The region lock: writes the selected row's value as DataCenterHint in section ONLINE of every
// account's GameSettings.ini under the game's settings folder, and reports each write with the
// row's code. The game's settings folder is looked for in the home folder's Documents, then in the
// shell's Documents folder where that is another one; each account folder is handled once.

#include "app/text.h"
#include "settings/ini_value.h"

namespace settings {

// DataCenterHint for a row's code, in the form the account's own game reads: its PlayFab form in a
// file whose ONLINE section mentions PlayFab (as today's game lists its values there), the code
// itself in any other.
IniValue DataCenterHintValue(const app::Text& code);

// Handler of the lock entry.
void LockRegion();

// Appends to names every sub-folder of folder\subPath\ in enumeration order ("." and ".." left
// out); with prefixWithSubPath each name is stored as subPath\name.
void ListSubfolders(const app::Text& folder, const app::Text& subPath, bool prefixWithSubPath,
                    app::TextArray& names);

}  // namespace settings
