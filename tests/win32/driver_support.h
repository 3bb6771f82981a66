#pragma once

// What the programs that drive Quillmere.exe from outside share (the end-to-end, display and
// benchmark drivers): waiting for what the program shows, reading window text, keys, the pop-up
// menu, screenshots, and requests whose data must live in the program's memory.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/win32/gbk_text.h"

namespace driver {

// Prints "FAIL: ..." and ends the driver with exit status 1.
[[noreturn]] inline void Fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  std::fflush(stdout);
  std::exit(1);
}

inline void Say(const std::string& what) {
  std::printf("%s\n", what.c_str());
  std::fflush(stdout);
}

// Waits until the condition holds, looking every stepMs; once patienceMs have passed, hands
// "timed out waiting for WHAT" to fail, which must not return.
inline void WaitFor(const std::function<bool()>& condition, const std::string& what,
                    ULONGLONG patienceMs, void (*fail)(const std::string&), DWORD stepMs = 20) {
  const ULONGLONG until = GetTickCount64() + patienceMs;
  while (!condition()) {
    if (GetTickCount64() > until) {
      fail("timed out waiting for " + what);
      std::exit(1);
    }
    Sleep(stepMs);
  }
}

// A window's text, of any length; empty when the window does not answer within 5 s.
inline std::wstring TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length);
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return text;
}

struct WindowSearch {
  DWORD processId;
  const wchar_t* windowClass;
  const wchar_t* title;  // any when null
  bool visible;          // only a visible one
  HWND found;
};

inline BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM data) {
  auto& wanted = *reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  if (owner != wanted.processId || std::wstring_view(name) != wanted.windowClass ||
      (wanted.visible && !IsWindowVisible(hwnd))) {
    return TRUE;
  }
  if (wanted.title != nullptr) {
    wchar_t title[256] = {};
    GetWindowTextW(hwnd, title, 256);
    if (std::wstring_view(title) != wanted.title) return TRUE;
  }
  wanted.found = hwnd;
  return FALSE;
}

// The top-level window of the process with this class, with this title unless it is null, and
// visible when visible is; null when it has none. Windows of other processes never count: a
// player's own Quillmere.exe may be running beside the one under test.
inline HWND WindowOf(DWORD processId, const wchar_t* windowClass, const wchar_t* title = nullptr,
                     bool visible = false) {
  WindowSearch search = {processId, windowClass, title, visible, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline BOOL CALLBACK DescribeWindow(HWND hwnd, LPARAM data) {
  auto& search = *reinterpret_cast<std::pair<DWORD, std::string>*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != search.first) return TRUE;
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  wchar_t title[256] = {};
  GetWindowTextW(hwnd, title, 256);
  search.second += " [" + ui::win32::ToGbk(name) + " \"" + ui::win32::ToGbk(title) + "\"" +
                   (IsWindowVisible(hwnd) ? "" : " hidden") + "]";
  return TRUE;
}

// What the program shows, for a message when it does not show what it should: whether it still
// runs, and its top-level windows.
inline std::string DescribeProgram(HANDLE process, DWORD processId) {
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  std::pair<DWORD, std::string> search = {
      processId, status == STILL_ACTIVE ? "it runs; its windows:"
                                        : "it ended with " + std::to_string(status) + ";"};
  EnumWindows(DescribeWindow, reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// The program's top-level window with this title (GBK).
inline HWND FindQuillmereWindow(DWORD processId, std::string_view title) {
  return WindowOf(processId, L"QuillmereWindow", ui::win32::ToWide(title).c_str());
}

// The process's message box with this title (GBK).
inline HWND FindMessageBox(DWORD processId, std::string_view title) {
  return WindowOf(processId, L"#32770", ui::win32::ToWide(title).c_str());
}

// Brings the window to the front. Windows lets a program take the foreground only when the user's
// last input went to it (or to the one that started it), which on a machine nobody uses, such as a
// CI runner, never happened: sharing the input state of the window in front lifts that. A program
// started from Explorer comes to the front by itself. False when it did not get there within 2 s.
inline bool BringToFront(HWND hwnd) {
  const ULONGLONG until = GetTickCount64() + 2000;
  while (GetForegroundWindow() != hwnd) {
    if (GetTickCount64() > until) return false;
    const DWORD self = GetCurrentThreadId();
    const HWND front = GetForegroundWindow();
    const DWORD frontThread = front != nullptr ? GetWindowThreadProcessId(front, nullptr) : 0;
    const bool attached =
        frontThread != 0 && frontThread != self && AttachThreadInput(self, frontThread, TRUE);
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
    if (attached) AttachThreadInput(self, frontThread, FALSE);
    Sleep(50);
  }
  return true;
}

// Presses and releases a key.
inline void Key(WORD key) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
  Sleep(30);
}

// Moves the pointer there and clicks the right button.
inline void RightClickAt(POINT at) {
  SetCursorPos(at.x, at.y);
  Sleep(50);
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  SendInput(2, input, sizeof(INPUT));
}

// The process's pop-up menu on screen, if one is.
inline HWND VisibleMenu(DWORD processId) { return WindowOf(processId, L"#32768", nullptr, true); }

inline RECT WholeScreen() {
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Saves the part of the screen inside the rectangle as a 24-bit BMP.
inline void SaveScreenPart(const RECT& part, const std::wstring& path) {
  const int width = part.right - part.left;
  const int height = part.bottom - part.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, part.left, part.top, SRCCOPY);
  SelectObject(memory, previous);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::vector<char> pixels(static_cast<std::size_t>(rowBytes) * static_cast<DWORD>(height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  BITMAPFILEHEADER header = {};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof(header) + sizeof(info);
  header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
  if (FILE* out = _wfopen(path.c_str(), L"wb")) {
    std::fwrite(&header, sizeof(header), 1, out);
    std::fwrite(&info, sizeof(info), 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Sends a request whose argument points to data: the data is copied into the program's memory,
// and back once the window has answered. False when the program has no memory to spare.
inline bool AskWithData(HANDLE process, HWND hwnd, UINT message, WPARAM wParam, void* data,
                        SIZE_T size, LRESULT* result = nullptr) {
  void* remote = VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  if (remote == nullptr) return false;
  WriteProcessMemory(process, remote, data, size, nullptr);
  const LRESULT answer = SendMessageW(hwnd, message, wParam, reinterpret_cast<LPARAM>(remote));
  ReadProcessMemory(process, remote, data, size, nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  if (result != nullptr) *result = answer;
  return true;
}

}  // namespace driver
