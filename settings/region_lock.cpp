#include "settings/region_lock.h"

#include "app/texts.h"
#include "regions/main_window.h"
#include "settings/file_system.h"
#include "ui/toolkit.h"

namespace settings {

namespace texts = app::texts;

namespace {
constexpr std::string_view kGameFolder = "\\Documents\\My Games\\Rainbow Six - Siege\\";
constexpr std::string_view kSettingsFile = "\\GameSettings.ini";
constexpr std::string_view kSection = "ONLINE";
constexpr std::string_view kKey = "DataCenterHint";
}  // namespace

void LockRegion() {
  ui::Toolkit& toolkit = ui::Current();
  app::TextArray folders;
  const app::Text settingsRoot = app::Join({HomeFolder(), kGameFolder});
  ListSubfolders(settingsRoot, app::Text(), false, folders);
  const std::int32_t count = folders.Count();
  for (std::int32_t i = 1; i <= count; ++i) {
    const app::Text& name = folders.At(i);
    const app::Text path = app::Join({settingsRoot, name, kSettingsFile});
    if (!EntryExists(path)) continue;
    const int row = toolkit.ListSelectedRow(regions::RegionList);
    const app::Text code = toolkit.ListGetCell(regions::RegionList, row, regions::kCodeColumn);
    if (WriteIniValue(path, app::Text(kSection), app::Text(kKey), code)) {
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
