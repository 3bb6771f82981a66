/*
 * Gathers the facts that the report prints about the machine: the Windows product, release and
 * build; the Wine version, when ntdll exports wine_get_version; the ANSI and OEM code pages; the
 * primary monitor's DPI and the system's; and whether the process token is elevated. Functions
 * that may be missing are looked up at run time in ntdll.dll and shcore.dll, so the program starts
 * without them. Registry values are read from the 64-bit view.
 */
#include "tests/selftest/machine.h"

#include <windows.h>

#include <optional>

#include "app/gb18030.h"
#include "ui/win32/dpi.h"

namespace selftest {

namespace {

using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
using WineGetVersionCall = const char*(CDECL*)();

// Returns null when ntdll is not loaded or does not export the name. The cast goes through a plain
// function pointer type first.
template <typename Function>
Function NtdllFunction(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)));
}

// A value of the 64-bit view of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion, where Windows
// names itself, also from this 32-bit program. False when it is missing.
bool CurrentVersionValue(const wchar_t* name, DWORD type, void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  // size is in bytes. A value larger than the buffer makes RegGetValueW fail, so the caller gets
  // false rather than a cut text.
  const bool read = RegGetValueW(key, nullptr, name, type, nullptr, data, &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return read;
}

std::optional<std::wstring> CurrentVersionText(const wchar_t* name) {
  // 256 wide characters, so sizeof passes 512 bytes and the text always ends in a null.
  wchar_t text[256] = {};
  if (!CurrentVersionValue(name, RRF_RT_REG_SZ, text, sizeof(text))) return std::nullopt;
  return std::wstring(text);
}

std::optional<DWORD> CurrentVersionNumber(const wchar_t* name) {
  DWORD value = 0;
  if (!CurrentVersionValue(name, RRF_RT_REG_DWORD, &value, sizeof(value))) return std::nullopt;
  return value;
}

std::string Utf8(const std::wstring& wide) {
  // A text that cannot be converted prints as "?".
  return app::TextToUtf8(app::TextFromWide(wide)).value_or("?");
}

std::string WindowsName() {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // The true version: GetVersionExW answers what the manifest lets it.
  if (const auto rtlGetVersion = NtdllFunction<RtlGetVersionCall>("RtlGetVersion")) {
    // If RtlGetVersion cannot be found, the version stays zeroed, the build reads 0.0 and a zero
    // build number, and the Windows 11 rename is never applied.
    rtlGetVersion(&version);
  }
  std::string build = std::to_string(version.dwMajorVersion) + "." +
                      std::to_string(version.dwMinorVersion) + "." +
                      std::to_string(version.dwBuildNumber);
  // The update revision, when present, is appended: 10.0.26100 becomes 10.0.26100.2605.
  if (const std::optional<DWORD> revision = CurrentVersionNumber(L"UBR")) {
    build += "." + std::to_string(*revision);
  }
  std::wstring product = CurrentVersionText(L"ProductName").value_or(L"Windows");
  // Windows 11 still calls itself Windows 10 there; its builds start at 22000.
  if (version.dwBuildNumber >= 22000 && product.starts_with(L"Windows 10")) {
    // Replaces the 10 characters of "Windows 10", keeping the edition after them.
    product.replace(0, 10, L"Windows 11");
  }
  std::optional<std::wstring> release = CurrentVersionText(L"DisplayVersion");
  // DisplayVersion is tried first and ReleaseId second. Without either, no release appears in the
  // name.
  if (!release) release = CurrentVersionText(L"ReleaseId");
  return Utf8(product) + (release ? " " + Utf8(*release) : std::string()) + ", build " + build;
}

// The effective DPI of the primary monitor (Windows 8.1 and later); the system's elsewhere.
int PrimaryMonitorDpi() {
  using GetDpiForMonitorCall = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // The library is loaded only for this call and freed afterwards. Without it, or without the
  // export, the system DPI is returned.
  const HMODULE shcore = LoadLibraryW(L"shcore.dll");
  const auto getDpi = shcore != nullptr
                          ? reinterpret_cast<GetDpiForMonitorCall>(reinterpret_cast<void (*)()>(
                                GetProcAddress(shcore, "GetDpiForMonitor")))
                          : nullptr;
  UINT x = 0;
  UINT y = 0;
  constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
  const bool read = getDpi != nullptr &&
                    SUCCEEDED(getDpi(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                     kEffectiveDpi, &x, &y)) &&
                    x > 0;
  if (shcore != nullptr) FreeLibrary(shcore);
  return read ? static_cast<int>(x) : ui::win32::SystemDpi();
}

bool Elevated() {
  HANDLE token = nullptr;
  // Any failure here reads as not elevated.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
      elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

}  // namespace

Machine ReadMachine() {
  Machine machine;
  machine.windows = WindowsName();
  if (const auto wineGetVersion = NtdllFunction<WineGetVersionCall>("wine_get_version")) {
    machine.wine = wineGetVersion();
  }
  machine.codePage = GetACP();
  machine.oemCodePage = GetOEMCP();
  machine.dpi = PrimaryMonitorDpi();
  machine.systemDpi = ui::win32::SystemDpi();
  machine.elevated = Elevated();
  return machine;
}

}  // namespace selftest
