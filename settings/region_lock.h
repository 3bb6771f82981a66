#pragma once

// The region lock: writes the selected row's code as DataCenterHint in section ONLINE of every
// account's GameSettings.ini under the game's settings folder, and reports each write. The game's
// settings folder is looked for in the home folder's Documents, then in the shell's Documents
// folder where that is another one; each account folder is handled once.

#include "app/text.h"

namespace settings {

// Handler of the lock entry.
void LockRegion();

// Appends to names every sub-folder of folder\subPath\ in enumeration order ("." and ".." left
// out); with prefixWithSubPath each name is stored as subPath\name.
void ListSubfolders(const app::Text& folder, const app::Text& subPath, bool prefixWithSubPath,
                    app::TextArray& names);

}  // namespace settings
