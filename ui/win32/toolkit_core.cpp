// Start-up, the event loops, message boxes, the clock and starting other programs.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <string>

#include "ui/win32/gbk_text.h"
#include "ui/win32/win32_toolkit.h"

namespace ui::win32 {

namespace {
Win32Toolkit* instance = nullptr;

// The folder part of a module path, without the final separator.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// The program of a command line: its first word, or the quoted text it starts with.
std::wstring ProgramOf(const std::wstring& line) {
  const std::size_t start = line.find_first_not_of(L" \t");
  if (start == std::wstring::npos) return std::wstring();
  if (line[start] == L'"') {
    const std::size_t end = line.find(L'"', start + 1);
    return line.substr(start + 1, end == std::wstring::npos ? std::wstring::npos : end - start - 1);
  }
  const std::size_t end = line.find_first_of(L" \t", start);
  return line.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

// The file that CreateProcessW is to run for the command line's program. A bare name
// ("explorer.exe") is one of the system's programs: it is taken from the Windows folder or the
// system folder, and never looked for in this program's own folder, the current folder or PATH,
// where whoever can leave a file (in a download folder, say) could plant one of that name to run
// with this program's administrator rights. Empty when there is none.
std::wstring ProgramFile(const std::wstring& program) {
  if (program.empty()) return std::wstring();
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
  const std::wstring name = program.find(L'.') == std::wstring::npos ? program + L".exe" : program;
  wchar_t folder[MAX_PATH] = {};
  // GetSystemWindowsDirectoryW: on a Remote Desktop session host, GetWindowsDirectoryW gives a
  // program that is not marked terminal-server aware a Windows folder of the user's own.
  for (const auto folderOf : {&GetSystemWindowsDirectoryW, &GetSystemDirectoryW}) {
    const UINT length = folderOf(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) continue;
    const std::wstring file = std::wstring(folder, length) + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return file;
    }
  }
  return std::wstring();
}
}  // namespace

Win32Toolkit* Instance() { return instance; }

Win32Toolkit::~Win32Toolkit() {
  if (instance == this) instance = nullptr;
}

void Win32Toolkit::Start() {
  if (started_) return;
  started_ = true;
  instance = this;
  instance_ = GetModuleHandleW(nullptr);
  QueryPerformanceFrequency(&clockFrequency_);

  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length < module.size()) {
      module.resize(length);
      break;
    }
    module.resize(module.size() * 2);
  }
  const std::wstring folder = FolderOf(module);
  if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());

  editBackground_ = CreateSolidBrush(RGB(255, 255, 255));
  MakeDpiAware();  // before the first window, which takes the process's awareness
  RegisterClasses();
}

void Win32Toolkit::RunEventLoop() {
  if (windows_.empty()) return;
  MSG msg;
  // A handler that releases the toolkit ends the loop: no window is left to post the quit.
  while (!released_ && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchOne(msg);
}

void Win32Toolkit::Release() {
  if (released_ || !started_) return;
  released_ = true;
  // Destroying a window removes it from windows_; take a copy to walk.
  const std::vector<std::shared_ptr<LiveWindow>> open = windows_;
  for (const std::shared_ptr<LiveWindow>& window : open) {
    if (!window->destroyed) DestroyWindow(window->hwnd);
  }
  windows_.clear();
  waiting_.clear();
  if (socketSink_ != nullptr) DestroyWindow(socketSink_);
  socketSink_ = nullptr;
  if (winsockStarted_) WSACleanup();
  winsockStarted_ = false;
  if (editBackground_ != nullptr) DeleteObject(editBackground_);
  editBackground_ = nullptr;
}

void Win32Toolkit::RunHandler(Handler handler, const ControlDef* keyboardList) {
  if (handler == nullptr || released_) return;
  const ControlDef* outer = keyboardList_;
  keyboardList_ = keyboardList;
  ++handlerDepth_;
  handler();
  --handlerDepth_;
  keyboardList_ = outer;
  // Whatever waited for this handler to return is an event of its own now.
  for (std::size_t i = 0; i < waiting_.size();) {
    if (waiting_[i].depth <= handlerDepth_) {
      ++i;
      continue;
    }
    const Waiting waiting = waiting_[i];
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
    const std::shared_ptr<LiveWindow> window = waiting.window.lock();
    if (window != nullptr) PostHandler(*window, waiting.handler);
  }
}

void Win32Toolkit::PostAfterHandler(const std::shared_ptr<LiveWindow>& window, Handler handler) {
  if (handlerDepth_ == 0) {
    PostHandler(*window, handler);
  } else {
    waiting_.push_back({window, handlerDepth_, handler});
  }
}

void Win32Toolkit::PostHandler(LiveWindow& window, Handler handler,
                               const ControlDef* keyboardList) {
  if (handler == nullptr || window.destroyed) return;
  window.posted.push_back({handler, keyboardList});
  PostMessageW(window.hwnd, WM_APP, 0, 0);
}

void Win32Toolkit::DispatchOne(MSG& msg) {
  // Esc belongs to the window that holds the keyboard focus, whichever of its controls has it.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
    const std::shared_ptr<LiveWindow> window = WindowOf(GetAncestor(msg.hwnd, GA_ROOT));
    if (window != nullptr) {
      if (window->escCloses) PostMessageW(window->hwnd, WM_CLOSE, 0, 0);
      return;
    }
  }
  // Shift+F10 asks for the context menu as it goes down (DefWindowProc sends WM_CONTEXTMENU). Its
  // release would then put the window in menu mode, where the next Esc is eaten: it goes nowhere.
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    if (msg.wParam == VK_F10) {
      dropF10Release_ = GetKeyState(VK_SHIFT) < 0;
    } else if (msg.wParam != VK_SHIFT) {
      dropF10Release_ = false;
    }
  } else if ((msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) && msg.wParam == VK_F10 &&
             dropF10Release_) {
    dropF10Release_ = false;
    return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

void Win32Toolkit::DispatchQueuedKeys() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
         PeekMessageW(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
    DispatchOne(msg);
  }
}

void Win32Toolkit::ShowMessage(std::string_view text, int flags, std::string_view title) {
  UINT style = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
  if ((flags & kMessageIconError) != 0) style |= MB_ICONERROR;
  // The box has no owner, and it goes while the program's windows are still disabled: nothing of
  // ours would be active afterwards. The window that was active takes it back, and with it the
  // keyboard focus.
  const HWND active = GetActiveWindow();
  MessageBoxW(nullptr, ToWide(text).c_str(), ToWide(title).c_str(), style);
  if (active != nullptr && WindowOf(active) != nullptr && IsWindowEnabled(active)) {
    SetForegroundWindow(active);
  }
}

void Win32Toolkit::DelayWithEvents(int ms) {
  if (ms <= 0) return;
  const std::uint32_t start = UptimeMs();
  const auto limit = static_cast<std::uint32_t>(ms);
  for (;;) {
    const std::uint32_t waited = UptimeMs() - start;
    if (waited > limit) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, limit - waited + 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The outer loop ends on it: put it back and stop waiting.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      DispatchOne(msg);
    }
  }
}

std::uint32_t Win32Toolkit::UptimeMs() const {
  return static_cast<std::uint32_t>(UptimeMicros() / 1000);
}

std::uint64_t Win32Toolkit::UptimeMicros() const {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return MicrosOf(static_cast<std::uint64_t>(counter.QuadPart));
}

std::uint64_t Win32Toolkit::MicrosOf(std::uint64_t counter) const {
  const auto frequency = static_cast<std::uint64_t>(clockFrequency_.QuadPart);
  if (frequency == 0) return GetTickCount64() * 1000;
  return counter / frequency * 1000000 + counter % frequency * 1000000 / frequency;
}

bool Win32Toolkit::RunProgram(std::string_view commandLine, bool wait) {
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring line = ToWide(commandLine);
  const std::wstring program = ProgramFile(ProgramOf(line));
  if (program.empty()) return false;
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  if (wait) {
    WaitForSingleObject(process.hProcess, INFINITE);
  } else {
    WaitForInputIdle(process.hProcess, 1000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace ui::win32
