#pragma once

// One run of Quillmere.exe driven from outside, as a user would, under the same wineserver (or on
// Windows): what the end-to-end scenarios of e2e_driver share. Every check that fails prints
// "FAIL: ..." and ends the driver with exit status 1.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/text.h"

namespace e2e {

inline constexpr DWORD kPatienceMs = 30000;  // how long the driver waits for what it expects

// Waits until the condition holds; fails with what after the driver's patience is spent.
void WaitFor(const std::function<bool()>& condition, const std::string& what);

// Saves the screen as a 24-bit BMP in the folder.
void Screenshot(const std::wstring& folder, const wchar_t* name);

struct Row {
  app::Text code, location, host;
};

// Row index (from 0) of the region table.
Row RegionRow(int index);

// The text of the box that reports the account written with the row.
app::Text SuccessText(const app::Text& account, const Row& region);

// The program started from another folder than its own (it must make its own folder the working
// directory), inside job when one is given.
class Program {
 public:
  Program(const std::wstring& exe, HANDLE job);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  HANDLE process() const { return process_.hProcess; }
  DWORD id() const { return process_.dwProcessId; }

  // Asks the list for something that needs memory of the program's own (LVITEMW, RECT).
  template <typename Request>
  void ListRequest(HWND list, UINT message, WPARAM wParam, Request& request,
                   wchar_t* text = nullptr, int textLength = 0);
  std::wstring Cell(HWND list, int row, int column);
  POINT RowCentre(HWND list, int row);

 private:
  PROCESS_INFORMATION process_ = {};
};

class Session {
 public:
  // Starts the program, waits for its main window and checks every row's location.
  Session(const std::wstring& exe, const std::wstring& shots, HANDLE job = nullptr);

  // Right-clicks the row and chooses the menu's entry with the keys (-1 dismisses the menu);
  // saves the menu as shot unless it is null.
  void ChooseFromMenuOfRow(int row, int entry, const wchar_t* shot);
  // A right-click below the last row: the list clears its selection and the menu still pops up.
  void RightClickBelowTheRowsAndDismiss();
  // Waits for a box with the title, returns its text and closes it with OK.
  app::Text AnswerBox(std::string_view title);
  // Esc on the list ends the program with exit status 0.
  void EscAndExpectExitZero();

  Program& program() { return program_; }
  HWND main() const { return main_; }
  HWND list() const { return list_; }
  const std::wstring& shots() const { return shots_; }

 private:
  Program program_;
  std::wstring shots_;
  HWND main_ = nullptr;
  HWND list_ = nullptr;
};

// The lock of the row from the menu: the boxes must come exactly as listed, each "ok:ACCOUNT"
// (成功 naming the account) or "error" (错误), either followed by "@MIN-MAX" when the box must
// appear between MIN and MAX seconds after the one before it closed (the first: after the lock
// was chosen). Each file of brief is let go 600 ms after the lock was chosen. Ends the program.
void LockScenario(Session& session, int row, const std::vector<std::wstring>& boxes,
                  const std::vector<HANDLE>& brief);

// The scenarios that make their own settings files (e2e_lock_scenarios.cpp), in folders of the
// temporary folder, and check every file's bytes afterwards.
void LockAccountsScenario(const std::wstring& exe, const std::wstring& shots);
void LockMovedDocumentsScenario(const std::wstring& exe, const std::wstring& shots);
void LockLinkedDocumentsScenario(const std::wstring& exe, const std::wstring& shots);
void KeyboardScenario(const std::wstring& exe, const std::wstring& shots);

}  // namespace e2e
