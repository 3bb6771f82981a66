// The report-style list: a ListView of the common controls, version 6.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>

#include "ui/win32/gbk_text.h"
#include "ui/win32/win32_toolkit.h"

namespace ui::win32 {

namespace {
bool HasCell(const LiveControl& list, int row, int column) {
  return row >= 0 && column >= 0 && static_cast<std::size_t>(row) < list.cells.size() &&
         static_cast<std::size_t>(column) < list.cells[static_cast<std::size_t>(row)].size();
}
}  // namespace

void Win32Toolkit::CreateList(LiveWindow& window, LiveControl& control) {
  const Rect place = Scaled(control.def->place, window.dpi);
  // Single selection that hides when the list loses the focus; the header's buttons sort nothing.
  control.hwnd = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL,
                                 place.left, place.top, place.width, place.height, window.hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
                                 instance_, nullptr);
  if (control.hwnd == nullptr) return;
  if (window.font != nullptr) SendMessageW(control.hwnd, WM_SETFONT, WPARAM(window.font), FALSE);
  const DWORD extended = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT;
  SendMessageW(control.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  int index = 0;
  for (const ListColumn& column : control.def->columns) {
    std::wstring title = ToWide(column.title);
    LVCOLUMNW lvColumn = {};
    lvColumn.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
    // A column without room keeps none: no drag, no double-click on the divider, no Ctrl+Plus.
    lvColumn.fmt = LVCFMT_LEFT | (column.width == 0 ? LVCFMT_FIXED_WIDTH : 0);
    lvColumn.cx = Scaled(column.width, window.dpi);
    lvColumn.pszText = title.data();
    lvColumn.iSubItem = index;
    SendMessageW(control.hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&lvColumn));
    ++index;
  }
}

void Win32Toolkit::SizeColumns(LiveControl& list, int dpi) {
  int index = 0;
  for (const ListColumn& column : list.def->columns) {
    SendMessageW(list.hwnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index++),
                 MAKELPARAM(Scaled(column.width, dpi), 0));
  }
}

LRESULT Win32Toolkit::OnListNotify(LiveWindow& window, const NMHDR& header) {
  for (const LiveControl& control : window.controls) {
    if (control.def->kind != ControlKind::kList) continue;
    // The list has selected or cleared the row under the pointer by the time it reports the click.
    if (header.hwndFrom == control.hwnd && header.code == static_cast<UINT>(NM_RCLICK)) {
      PostHandler(window, control.def->onEvent);
      return 0;
    }
    // The list passes on its header's notifications: a column without room stays without it.
    if (GetParent(header.hwndFrom) == control.hwnd &&
        (header.code == static_cast<UINT>(HDN_BEGINTRACKW) ||
         header.code == static_cast<UINT>(HDN_BEGINTRACKA))) {
      const int column = reinterpret_cast<const NMHEADERW&>(header).iItem;
      const std::vector<ListColumn>& columns = control.def->columns;
      if (column >= 0 && static_cast<std::size_t>(column) < columns.size() &&
          columns[static_cast<std::size_t>(column)].width == 0) {
        return TRUE;
      }
    }
  }
  return 0;
}

bool Win32Toolkit::OnListContextMenu(LiveWindow& window, HWND from, LPARAM where) {
  for (const LiveControl& control : window.controls) {
    if (control.def->kind != ControlKind::kList || control.hwnd != from) continue;
    // The menu key or Shift+F10 give no position (-1, -1). A right-click has raised its event
    // already (NM_RCLICK), with the row under the pointer selected.
    if (static_cast<DWORD>(where) == 0xFFFFFFFF) {
      PostHandler(window, control.def->onEvent, control.def);
    }
    return true;
  }
  return false;
}

HWND Win32Toolkit::FocusTarget(const LiveWindow& window) {
  for (const LiveControl& control : window.controls) {
    if (control.def->kind == ControlKind::kList && control.hwnd != nullptr) return control.hwnd;
  }
  return nullptr;
}

POINT Win32Toolkit::SelectionMenuPoint(HWND list) {
  const auto row = static_cast<int>(
      SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
  RECT rect = {};
  if (row < 0) {
    GetWindowRect(list, &rect);
    return {rect.left, rect.top};
  }
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  rect.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  POINT corner = {rect.left, rect.bottom};
  ClientToScreen(list, &corner);
  return corner;
}

int Win32Toolkit::ListInsertRow(const ControlDef& list, std::string_view text) {
  LiveControl* control = ControlOf(list);
  if (control == nullptr || control->hwnd == nullptr) return -1;
  std::wstring wide = ToWide(text);
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(control->cells.size());
  item.pszText = wide.data();
  const auto row = static_cast<int>(
      SendMessageW(control->hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return -1;
  std::vector<app::Text> cells(std::max<std::size_t>(control->def->columns.size(), 1));
  cells[0] = app::Text(text);
  control->cells.insert(control->cells.begin() + row, std::move(cells));
  return row;
}

void Win32Toolkit::ListSetCell(const ControlDef& list, int row, int column, std::string_view text) {
  LiveControl* control = ControlOf(list);
  if (control == nullptr || !HasCell(*control, row, column)) return;
  control->cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
  std::wstring wide = ToWide(text);
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = wide.data();
  SendMessageW(control->hwnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&item));
}

app::Text Win32Toolkit::ListGetCell(const ControlDef& list, int row, int column) const {
  const LiveControl* control = ControlOf(list);
  if (control == nullptr || !HasCell(*control, row, column)) return app::Text();
  return control->cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

int Win32Toolkit::ListSelectedRow(const ControlDef& list) const {
  const LiveControl* control = ControlOf(list);
  if (control == nullptr || control->hwnd == nullptr) return -1;
  return static_cast<int>(SendMessageW(control->hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                       MAKELPARAM(LVNI_SELECTED, 0)));
}

}  // namespace ui::win32
