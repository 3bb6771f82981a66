#pragma once

// The file-system and environment operations of the region lock. Each platform provides them:
// Windows through its own facilities, Linux through POSIX (file_system_posix.cpp). Paths are
// texts joined with "\"; a run of separators counts as one.

#include <memory>
#include <string>
#include <vector>

#include "app/text.h"
#include "settings/ini_value.h"

namespace settings {

// The attribute mask of folders; the only mask the program passes.
inline constexpr int kDirectoryMask = 16;

// An open enumeration of a folder; each platform defines its own. Empty when closed.
class Enumeration {
 public:
  virtual ~Enumeration() = default;
};
using FindHandle = std::unique_ptr<Enumeration>;

// The variable's value; empty when it is unset or empty.
app::Text ReadEnvVar(const app::Text& name);

// The user's home folder: USERPROFILE, and where a platform has no such variable set, its own
// notion of home (HOME on Linux).
app::Text HomeFolder();

// The folder that the desktop shell calls Documents, where the platform has one (on Windows the
// known folder FOLDERID_Documents, which OneDrive's folder backup and the folder's Location tab
// move away from the home folder); empty where it has none or cannot tell.
app::Text ShellDocumentsFolder();

// When the user signed in to the desktop session is not the account this process runs as (a
// standard user who elevated with an administrator's password, or Windows 11's administrator
// protection), that user's Documents folders: their profile's, then their shell's. Empty
// otherwise, when it cannot be told, and where the platform has no such notion.
std::vector<app::Text> SessionUserDocumentsFolders();

// A key of the file or folder at path that is the same for every path that reaches it (through a
// link, a junction or another spelling) and differs between entries; empty when there is none.
std::string EntryIdentity(const app::Text& path);

// Opens an enumeration of the entries that match pattern (closing any that handle still holds)
// and returns the first name that has a bit of mask among its attributes. Empty when there is
// none; the handle is then closed.
app::Text FindFirstEntry(const app::Text& pattern, int mask, FindHandle& handle);

// The next matching name; empty when the enumeration is exhausted or fails (the handle is then
// closed), and at once for a closed handle.
app::Text FindNextEntry(FindHandle& handle, int mask);

// Closes the enumeration if it is still open.
void EndFind(FindHandle& handle);

// True when a file or a folder exists at path.
bool EntryExists(const app::Text& path);

// When no file is at path but temporary files that an earlier write cut off left beside it are, the
// newest complete one is the only copy of the file: puts it back under path. True when it did.
bool RestoreLeftover(const app::Text& path);

// Whose folders a settings file lies in: the account's this program runs as, or another user's
// (the desktop session's user, SessionUserDocumentsFolders), who can change them at any moment
// while the program writes there with rights that user does not have.
enum class Place { kOwn, kOtherUser };

// Sets key in section of the INI file at path to value (the one of its forms that the section asks
// for, chosen from the content it replaces: SetIniValue), leaving every other line as it was. The
// file must exist. True on success; on failure the file is untouched. In its own places a link to
// the file or to a folder on its way is followed; in another user's places nothing is, and a file
// reached through a link fails.
bool WriteIniValue(const app::Text& path, const app::Text& section, const app::Text& key,
                   const IniValue& value, Place place = Place::kOwn);

}  // namespace settings
