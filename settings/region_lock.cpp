#include "settings/region_lock.h"

#include <set>
#include <string>
#include <vector>

#include "app/texts.h"
#include "regions/main_window.h"
#include "regions/region_table.h"
#include "settings/file_system.h"
#include "ui/toolkit.h"

namespace settings {

namespace texts = app::texts;

namespace {
constexpr std::string_view kDocuments = "\\Documents";
constexpr std::string_view kGameFolder = "\\My Games\\Rainbow Six - Siege\\";
constexpr std::string_view kSettingsFile = "\\GameSettings.ini";
constexpr std::string_view kSection = "ONLINE";
constexpr std::string_view kKey = "DataCenterHint";

struct DocumentsFolder {
  app::Text path;
  Place place = Place::kOwn;
};

// The Documents folders that may hold the game's settings, in the order they are visited: the one
// in the home folder, then the shell's own when it has one, then those of the desktop session's
// user when the program runs as another account.
std::vector<DocumentsFolder> DocumentsFolders() {
  std::vector<DocumentsFolder> folders = {{app::Join({HomeFolder(), kDocuments})}};
  app::Text shell = ShellDocumentsFolder();
  if (!shell.empty()) folders.push_back({std::move(shell)});
  for (app::Text& folder : SessionUserDocumentsFolders()) {
    folders.push_back({std::move(folder), Place::kOtherUser});
  }
  return folders;
}

}  // namespace

IniValue DataCenterHintValue(const app::Text& code) {
  return IniValue(code, std::string(regions::kPlayFabMarker),
                  app::Text(regions::PlayFabValue(code)));
}

void LockRegion() {
  ui::Toolkit& toolkit = ui::Current();
  // Account folders already handled, by identity: a folder that both Documents folders reach (the
  // same folder, or one reached through a link or junction) is handled once.
  std::set<std::string> handled;
  for (const DocumentsFolder& documents : DocumentsFolders()) {
    app::TextArray folders;
    const app::Text settingsRoot = app::Join({documents.path, kGameFolder});
    ListSubfolders(settingsRoot, app::Text(), false, folders);
    const std::int32_t count = folders.Count();
    for (std::int32_t i = 1; i <= count; ++i) {
      const app::Text& name = folders.At(i);
      const app::Text path = app::Join({settingsRoot, name, kSettingsFile});
      // A write cut off in its last step may have left the only copy under a temporary name (put
      // back in the program's own places only: another user's leftovers are theirs to make).
      if (!EntryExists(path) && (documents.place != Place::kOwn || !RestoreLeftover(path))) {
        continue;
      }
      const std::string identity = EntryIdentity(app::Join({settingsRoot, name}));
      if (!identity.empty() && !handled.insert(identity).second) continue;
      const int row = toolkit.ListSelectedRow(regions::RegionList);
      const app::Text code = toolkit.ListGetCell(regions::RegionList, row, regions::kCodeColumn);
      if (WriteIniValue(path, app::Text(kSection), app::Text(kKey), DataCenterHintValue(code),
                        documents.place)) {
        const app::Text location =
            toolkit.ListGetCell(regions::RegionList, row, regions::kLocationColumn);
        toolkit.ShowMessage(app::Join({texts::kLockSuccessHead, name, texts::kLockSuccessMiddle,
                                       location, "(", code, ")"}),
                            ui::kMessagePlain, texts::kLockSuccessTitle);
      } else {
        toolkit.ShowMessage(texts::kLockFailure, ui::kMessagePlain, texts::kErrorTitle);
      }
    }
  }
}

void ListSubfolders(const app::Text& folder, const app::Text& subPath, bool prefixWithSubPath,
                    app::TextArray& names) {
  const app::Text pattern = app::Join({folder, "\\", subPath, "\\", "*.*"});
  FindHandle handle;
  app::Text name = FindFirstEntry(pattern, kDirectoryMask, handle);
  while (!name.empty()) {
    if (name != "." && name != "..") {
      names.Append(prefixWithSubPath ? app::Join({subPath, "\\", name}) : name);
    }
    name = FindNextEntry(handle, kDirectoryMask);
  }
  EndFind(handle);
}

}  // namespace settings
