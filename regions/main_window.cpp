#include "regions/main_window.h"

#include "app/shared_state.h"
#include "app/texts.h"
#include "latency/latency_window.h"
#include "regions/region_table.h"
#include "settings/region_lock.h"

namespace regions {

namespace texts = app::texts;

const ui::ControlDef RegionList{
    .kind = ui::ControlKind::kList,
    .name = texts::kRegionListName,
    .place = {.left = 8, .top = 8, .width = 216, .height = 224},
    .columns = {{texts::kColumnCode, 100}, {texts::kColumnLocation, 100}, {texts::kColumnHost, 0}},
    .onEvent = ShowRegionMenu,
};

const ui::MenuEntryDef MainMenu{
    .caption = texts::kMenuTop,
    .entries = {{.caption = texts::kMenuLock, .handler = settings::LockRegion},
                {.caption = texts::kMenuLatencyTest, .handler = StartLatencyTest},
                {.caption = texts::kMenuAbout, .handler = OpenHomePage}},
    .visible = false,
};

const ui::MenuEntryDef& LockEntry() { return MainMenu.entries[0]; }

const ui::WindowDef MainWindow{
    .title = texts::kMainWindowTitle,
    .outerWidth = 248,
    .outerHeight = 278,
    .closeControls = true,
    .escCloses = true,
    .backgroundDragMoves = true,
    .onCreate = FillRegionList,
    .controls = {&RegionList},
    .menu = &MainMenu,
};

void FillRegionList() { FillRegionListFrom(RegionTable); }

void FillRegionListFrom(std::string_view table) {
  ui::Toolkit& toolkit = ui::Current();
  const app::TextArray lines = app::SplitText(table, "\r\n");
  for (std::int32_t i = 1; i <= lines.Count(); ++i) {
    const app::TextArray fields = app::SplitText(lines.At(i), "|");
    const int row = toolkit.ListInsertRow(RegionList, fields.AtConstant<1>());
    toolkit.ListSetCell(RegionList, row, kLocationColumn, fields.AtConstant<2>());
    toolkit.ListSetCell(RegionList, row, kHostColumn, fields.AtConstant<3>());
  }
}

void ShowRegionMenu() {
  ui::Toolkit& toolkit = ui::Current();
  const int row = toolkit.ListSelectedRow(RegionList);
  const app::Text location = toolkit.ListGetCell(RegionList, row, kLocationColumn);
  toolkit.SetMenuCaption(MainWindow, LockEntry(), app::Join({texts::kLockCaptionPrefix, location}));
  toolkit.PopupMenu(MainWindow, MainMenu);
}

void StartLatencyTest() {
  ui::Toolkit& toolkit = ui::Current();
  const int row = toolkit.ListSelectedRow(RegionList);
  app::testHost = toolkit.ListGetCell(RegionList, row, kHostColumn);
  if (app::CompareText(app::testHost, kLoopbackHost) == 0) {
    toolkit.ShowMessage(texts::kLoopbackRefusal, ui::kMessagePlain, texts::kLoopbackRefusalTitle);
    return;
  }
  toolkit.LoadWindow(latency::LatencyWindow, nullptr, true);
}

void OpenHomePage() { ui::Current().RunProgram(app::Join({"explorer.exe ", kHomePage}), false); }

}  // namespace regions
