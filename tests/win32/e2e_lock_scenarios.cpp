// The scenarios of e2e_driver that lock: each makes a home folder and accounts of its own in the
// temporary folder, drives the lock of Quillmere.exe and checks every settings file byte for byte.
// Quillmere.exe also visits the real shell Documents folder of the signed-in user, which some of
// them redirect: they run only on a machine that is thrown away afterwards, and the redirection is
// undone however the driver ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/texts.h"
#include "tests/win32/driver_support.h"
#include "tests/win32/e2e_session.h"
#include "ui/win32/gbk_text.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;
namespace texts = app::texts;
using driver::Fail;
using driver::Key;
using driver::VisibleMenu;
using ui::win32::ToGbk;

// The lock of row 11 (wja, 日本东京) turns each kBefore into kAfter.
constexpr int kTokyoRow = 11;
constexpr char kBefore[] = "[ONLINE]\r\nDataCenterHint=eus\r\nOther=1\r\n";
constexpr char kAfter[] = "[ONLINE]\r\nDataCenterHint=wja\r\nOther=1\r\n";
// Today's game lists the values it reads in comments of its own: the PlayFab names.
constexpr char kTodaysBefore[] =
    "[ONLINE]\r\n"
    "; DataCenterHint: default (ping based), playfab/eastus, playfab/japaneast, "
    "playfab/westeurope\r\n"
    "DataCenterHint=default\r\n";
constexpr char kTodaysAfter[] =
    "[ONLINE]\r\n"
    "; DataCenterHint: default (ping based), playfab/eastus, playfab/japaneast, "
    "playfab/westeurope\r\n"
    "DataCenterHint=playfab/japaneast\r\n";

const std::wstring kGames = L"My Games\\Rainbow Six - Siege";
const std::wstring kChinese = L"\u5F20\u4E09";                    // 张三
const std::wstring kKorean = L"\uD55C\uAD6D\uC5B4 \uACC4\uC815";  // 한국어 계정

const wchar_t kShellFolders[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes with the unprintable ones escaped, for a message.
std::string Shown(const std::string& bytes) {
  std::string shown;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x20 && value < 0x7F) {
      shown += byte;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", value);
      shown += escaped;
    }
  }
  return shown;
}

// A new folder for the scenario in the temporary folder.
fs::path ScratchFolder(const wchar_t* scenario) {
  const fs::path folder = fs::temp_directory_path() / (std::wstring(L"e2e-") + scenario);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) Fail("cannot make " + ToGbk(folder.wstring()));
  return folder;
}

// An account folder under the Documents folder, with a settings file unless content is null.
fs::path Account(const fs::path& documents, const std::wstring& name,
                 const char* content = kBefore) {
  const fs::path folder = documents / kGames / name;
  std::error_code error;
  fs::create_directories(folder, error);
  const fs::path file = folder / L"GameSettings.ini";
  if (content != nullptr) std::ofstream(file, std::ios::binary) << content;
  return file;
}

void ExpectBytes(const fs::path& documents, const std::wstring& name, const std::string& wanted) {
  const fs::path file = documents / kGames / name / L"GameSettings.ini";
  const std::string bytes = Read(file);
  if (bytes != wanted) {
    Fail(ToGbk(file.wstring()) + " holds '" + Shown(bytes) + "', not '" + Shown(wanted) + "'");
  }
}

void ExpectNoTemporaryFiles(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.path().filename().wstring().starts_with(L".GameSettings.ini.")) {
      Fail("a temporary file is left: " + ToGbk(entry.path().wstring()));
    }
  }
}

// The value of Personal in the user's User Shell Folders as it was before the driver changed it,
// put back when the driver ends, by any way.
struct SavedShellDocuments {
  bool saved = false;
  bool existed = false;
  DWORD type = REG_EXPAND_SZ;
  std::vector<BYTE> data;
};
SavedShellDocuments savedShellDocuments;

void RestoreShellDocuments() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return;
  }
  const SavedShellDocuments& saved = savedShellDocuments;
  if (saved.existed) {
    RegSetValueExW(key, L"Personal", 0, saved.type, saved.data.data(),
                   static_cast<DWORD>(saved.data.size()));
  } else {
    RegDeleteValueW(key, L"Personal");
  }
  RegCloseKey(key);
}

// Makes the shell's Documents folder that one, as OneDrive's folder backup does (REG_EXPAND_SZ,
// as Windows keeps it).
void SetShellDocuments(const fs::path& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    Fail("cannot open the user's shell folders");
  }
  if (!savedShellDocuments.saved) {
    SavedShellDocuments& saved = savedShellDocuments;
    DWORD bytes = 0;
    saved.existed =
        RegQueryValueExW(key, L"Personal", nullptr, &saved.type, nullptr, &bytes) == ERROR_SUCCESS;
    if (saved.existed) {
      saved.data.resize(bytes);
      RegQueryValueExW(key, L"Personal", nullptr, &saved.type, saved.data.data(), &bytes);
    }
    saved.saved = true;
    std::atexit(RestoreShellDocuments);
  }
  const std::wstring value = folder.wstring();
  RegSetValueExW(key, L"Personal", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// Quillmere.exe finds the accounts through USERPROFILE, which it inherits from the driver.
void SetHome(const fs::path& home) { SetEnvironmentVariableW(L"USERPROFILE", home.c_str()); }

// Another program that holds the file open and shares it with nobody.
HANDLE Hold(const fs::path& file) {
  const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) Fail("cannot hold " + ToGbk(file.wstring()));
  return held;
}

}  // namespace

// A home with a Chinese name and accounts of every kind: one in today's form, one named outside
// GBK, one without settings, a read-only one, one held open by another program throughout, one
// held for a moment; and a OneDrive Documents folder with one more. Accounts are named so that
// NTFS and Wine list them in the same order. The file held for a moment is written once it is let
// go (600 ms after the lock was chosen); the one held throughout fails after the two seconds of
// waiting.
void LockAccountsScenario(const std::wstring& exe, const std::wstring& shots) {
  const fs::path home = ScratchFolder(L"lock-accounts") / kChinese;
  const fs::path documents = home / L"Documents";
  const fs::path onedrive = home / L"OneDrive" / L"Documents";
  Account(documents, L"{A1B2C3D4-0000-0000-0000-000000000001}");
  Account(documents, L"second account", "[DISPLAY]\nWidth=800\n");
  Account(documents, L"empty", nullptr);
  Account(documents, kKorean);
  Account(documents, L"current game", kTodaysBefore);
  const fs::path readOnly = Account(documents, L"read-only");
  SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
  const HANDLE held = Hold(Account(documents, L"held"));
  const HANDLE brief = Hold(Account(documents, L"briefly held"));
  Account(onedrive, L"onedrive account");
  SetShellDocuments(onedrive);
  SetHome(home);

  Session session(exe, shots);
  LockScenario(
      session, kTokyoRow,
      {L"ok:briefly held@0.5-3", L"ok:current game", L"error@1.8-5", L"error", L"ok:second account",
       L"ok:{A1B2C3D4-0000-0000-0000-000000000001}", L"ok:" + kKorean, L"ok:onedrive account"},
      {brief});
  CloseHandle(held);
  for (const std::wstring& name : {std::wstring(L"{A1B2C3D4-0000-0000-0000-000000000001}"), kKorean,
                                   std::wstring(L"briefly held")}) {
    ExpectBytes(documents, name, kAfter);
  }
  ExpectBytes(documents, L"second account", "[DISPLAY]\nWidth=800\n[ONLINE]\nDataCenterHint=wja\n");
  ExpectBytes(documents, L"current game", kTodaysAfter);
  ExpectBytes(documents, L"read-only", kBefore);
  ExpectBytes(documents, L"held", kBefore);
  ExpectBytes(onedrive, L"onedrive account", kAfter);
  if (fs::exists(documents / kGames / L"empty" / L"GameSettings.ini")) {
    Fail("a folder without settings got a file");
  }
  ExpectNoTemporaryFiles(home);
}

// The home has no Documents of its own; the shell's, elsewhere, holds the only account.
void LockMovedDocumentsScenario(const std::wstring& exe, const std::wstring& shots) {
  const fs::path root = ScratchFolder(L"lock-moved-documents");
  const fs::path moved = root / L"OneDrive" / L"Documents";
  Account(moved, L"{redirected-only}");
  std::error_code error;
  fs::create_directories(root / L"home", error);
  SetShellDocuments(moved);
  SetHome(root / L"home");
  Session session(exe, shots);
  LockScenario(session, kTokyoRow, {L"ok:{redirected-only}"}, {});
  ExpectBytes(moved, L"{redirected-only}", kAfter);
}

// The home's Documents is a link to the shell's: each account is written once.
void LockLinkedDocumentsScenario(const std::wstring& exe, const std::wstring& shots) {
  wchar_t links[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"QUILLMERE_LINK_FIXTURE", links, MAX_PATH) == 0) {
    driver::Say("SKIP: no folders with links (QUILLMERE_LINK_FIXTURE)");
    std::exit(77);
  }
  const fs::path documents = fs::path(links) / L"linked-documents";
  Account(documents, L"alpha");
  Account(documents, L"beta");
  SetShellDocuments(documents);
  SetHome(fs::path(links) / L"linked-home");
  Session session(exe, shots);
  LockScenario(session, kTokyoRow, {L"ok:alpha", L"ok:beta"}, {});
  ExpectBytes(documents, L"alpha", kAfter);
  ExpectBytes(documents, L"beta", kAfter);
}

namespace {

void PressWithShift(WORD key) {
  INPUT input[4] = {};
  for (INPUT& event : input) event.type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[3].ki.wVk = VK_SHIFT;
  input[1].ki.wVk = input[2].ki.wVk = key;
  input[2].ki.dwFlags = input[3].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(4, input, sizeof(INPUT));
  Sleep(30);
}

}  // namespace

// Every command from the keyboard, without a click. The home holds one account. Home and Down
// select row 1 and the menu key opens the menu with its top-left corner at the row's bottom-left
// corner; Down and Enter choose the lock, and the account's success box follows. With the box
// closed the list has the keys again: Down selects row 2, and Shift+F10 does the same there. Esc
// then ends the program, which a menu mode left behind by Shift+F10 would eat. The file holds row
// 2's code (cus) afterwards.
void KeyboardScenario(const std::wstring& exe, const std::wstring& shots) {
  const fs::path home = ScratchFolder(L"keyboard");
  const std::wstring account = L"keys";
  Account(home / L"Documents", account);
  SetHome(home);
  Session session(exe, shots);
  const HWND list = session.list();
  const auto selected = [list] {
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  };
  struct Step {
    std::vector<WORD> select;
    bool shiftF10;  // or the menu key
    int row;
  };
  for (const Step& step : {Step{{VK_HOME, VK_DOWN}, false, 1}, Step{{VK_DOWN}, true, 2}}) {
    const std::string keyName = step.shiftF10 ? "Shift+F10" : "the menu key";
    WaitFor(
        [&] { return GetForegroundWindow() == session.main() && IsWindowEnabled(session.main()); },
        "the main window to take input");
    for (const WORD key : step.select) Key(key);
    WaitFor([&] { return selected() == step.row; },
            "row " + std::to_string(step.row) + " selected");
    if (step.shiftF10) {
      PressWithShift(VK_F10);
    } else {
      Key(VK_APPS);
    }
    HWND menu = nullptr;
    WaitFor([&] { return (menu = VisibleMenu(session.program().id())) != nullptr; },
            "the menu from " + keyName);
    RECT place = {};
    GetWindowRect(menu, &place);
    RECT row = {};
    row.left = LVIR_BOUNDS;
    session.program().ListRequest(list, LVM_GETITEMRECT, static_cast<WPARAM>(step.row), row);
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&row), 2);
    if (place.left != row.left || place.top != row.bottom) {
      Fail("the menu from " + keyName + " at (" + std::to_string(place.left) + ", " +
           std::to_string(place.top) + "), the row's bottom-left corner at (" +
           std::to_string(row.left) + ", " + std::to_string(row.bottom) + ")");
    }
    Sleep(200);
    Screenshot(shots, step.shiftF10 ? L"keyboard-shift-f10.bmp" : L"keyboard-menu-key.bmp");
    Key(VK_DOWN);
    Key(VK_RETURN);
    WaitFor([&] { return VisibleMenu(session.program().id()) == nullptr; }, "the menu to close");
    const app::Text text = session.AnswerBox(texts::kLockSuccessTitle);
    if (text != SuccessText(ToGbk(account), RegionRow(step.row))) {
      Fail("after " + keyName + ", a box reads '" + text + "'");
    }
  }
  WaitFor([&] { return GetForegroundWindow() == session.main(); }, "the main window in front");
  Key(VK_ESCAPE);
  const HANDLE process = session.program().process();
  DWORD status = 1;
  if (WaitForSingleObject(process, kPatienceMs) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &status) || status != 0) {
    Fail("Esc after the keys did not end the program with status 0");
  }
  ExpectBytes(home / L"Documents", account, "[ONLINE]\r\nDataCenterHint=cus\r\nOther=1\r\n");
}

}  // namespace e2e
