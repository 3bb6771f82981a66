#pragma once

// The main window: the list of regions and the right-click menu that reaches every command.

#include <string_view>

#include "ui/toolkit.h"

namespace regions {

// The list 超级列表框1: column 0 the code, 1 the location, 2 the host (zero width).
extern const ui::ControlDef RegionList;
inline constexpr int kCodeColumn = 0;
inline constexpr int kLocationColumn = 1;
inline constexpr int kHostColumn = 2;

// The hidden top entry "menu" with the lock, latency-test and about entries, in that order.
extern const ui::MenuEntryDef MainMenu;
const ui::MenuEntryDef& LockEntry();

extern const ui::WindowDef MainWindow;

// The address that "关于" opens in the user's browser. The build reads it from here for the project's
// home page, which a release's signature names too.
inline constexpr std::string_view kHomePage = "https://quillmere.example.org/";
// Only this host is refused by the latency test.
inline constexpr std::string_view kLoopbackHost = "127.0.0.1";

// Creation handler of MainWindow: fills the list from RegionTable.
void FillRegionList();
// Fills the list from the given table; a line with fewer than three fields ends the program.
void FillRegionListFrom(std::string_view table);

// ListRightClicked handler: relabels the lock entry with the selected row's location, pops up the
// menu.
void ShowRegionMenu();
// Handler of "测试延迟及丢包率": stores the row's host in testHost and opens the latency window,
// except for the loop-back row.
void StartLatencyTest();
// Handler of "关于": opens the home page in the browser.
void OpenHomePage();

}  // namespace regions
