// The Win32 toolkit on real windows and sockets, run under Wine (or Windows).

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>
// clang-format on
#include <gtest/gtest.h>

#include <string>

#include "tests/win32/toolkit_environment.h"
#include "ui/toolkit.h"
#include "ui/win32/gbk_text.h"
#include "ui/win32/win32_toolkit.h"

namespace {

using tests::Toolkit;
const auto* const environment = ::testing::AddGlobalTestEnvironment(new tests::ToolkitEnvironment);

// 誠 (D5 5C): a character whose second byte is "\", and 测试 ("test").
constexpr std::string_view kTrickyText = "a\xD5\x5C|\xB2\xE2\xCA\xD4";
constexpr std::wstring_view kTrickyWide = L"a\u8AA0|\u6D4B\u8BD5";

constexpr int kPortA = 47301;
constexpr int kPortB = 47302;

int arrivals = 0;
void CountArrival() { ++arrivals; }
int ticks = 0;
void CountTick() { ++ticks; }

const ui::ControlDef TestList{
    .kind = ui::ControlKind::kList,
    .place = {.left = 4, .top = 4, .width = 200, .height = 100},
    .columns = {{"code", 60}, {"\xB2\xE2\xCA\xD4", 60}, {"host", 0}},
};
const ui::ControlDef TestEdit{
    .kind = ui::ControlKind::kEdit,
    .place = {.left = 4, .top = 110, .width = 200, .height = 60},
};
const ui::ControlDef TestTimer{.kind = ui::ControlKind::kTimer, .onEvent = CountTick};
const ui::ControlDef SocketA{
    .kind = ui::ControlKind::kDatagram, .datagramPort = kPortA, .onEvent = CountArrival};
const ui::ControlDef SocketB{
    .kind = ui::ControlKind::kDatagram, .datagramPort = kPortB, .onEvent = CountArrival};

const ui::WindowDef TestWindow{
    .title = "Quillmere \xB2\xE2\xCA\xD4",
    .outerWidth = 300,
    .outerHeight = 240,
    .escCloses = true,
    .backgroundDragMoves = true,
    .controls = {&TestList, &TestEdit, &TestTimer, &SocketA},
};
const ui::WindowDef OtherWindow{
    .title = "other",
    .outerWidth = 200,
    .outerHeight = 100,
    .controls = {&SocketB},
};

// While the modal window is open: whether the other window took input then, and a close request.
bool otherWasEnabled = true;
void CALLBACK LookAtTheModalWindow(HWND, UINT, UINT_PTR timer, DWORD);

HWND Hwnd(const ui::WindowDef& window) {
  return FindWindowW(L"QuillmereWindow", ui::win32::ToWide(window.title).c_str());
}

class Win32ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arrivals = 0;
    ticks = 0;
    ASSERT_TRUE(Toolkit().LoadWindow(TestWindow, nullptr, false));
    hwnd_ = Hwnd(TestWindow);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    for (const ui::WindowDef* window : {&TestWindow, &OtherWindow}) {
      if (Toolkit().WindowExists(*window)) {
        Toolkit().SetCloseControls(*window, true);
        SendMessageW(Hwnd(*window), WM_CLOSE, 0, 0);
      }
    }
    // The quit request of the last window belongs to this test.
    Toolkit().DelayWithEvents(1);
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }
  HWND hwnd_ = nullptr;
};

TEST_F(Win32ToolkitTest, WindowHasAFixedFrameTheDefinedOuterSizeAndOpensCentred) {
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  EXPECT_EQ(outer.right - outer.left, 300);
  EXPECT_EQ(outer.bottom - outer.top, 240);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 300) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 240) / 2);
  wchar_t title[64] = {};
  GetWindowTextW(hwnd_, title, 64);
  EXPECT_EQ(std::wstring(title), L"Quillmere \u6D4B\u8BD5");
  EXPECT_FALSE(Toolkit().LoadWindow(TestWindow, nullptr, false)) << "already open";
}

TEST_F(Win32ToolkitTest, ListKeepsTheBytesAndShowsTheirCharacters) {
  EXPECT_EQ(Toolkit().ListInsertRow(TestList, "eus"), 0);
  EXPECT_EQ(Toolkit().ListInsertRow(TestList, kTrickyText), 1);
  Toolkit().ListSetCell(TestList, 1, 2, "host.example");
  Toolkit().ListSetCell(TestList, 7, 1, "ignored");
  Toolkit().ListSetCell(TestList, 0, 3, "ignored");
  EXPECT_EQ(Toolkit().ListGetCell(TestList, 1, 0), kTrickyText);
  EXPECT_EQ(Toolkit().ListGetCell(TestList, 1, 2), "host.example");
  EXPECT_EQ(Toolkit().ListGetCell(TestList, 1, 1), "");
  EXPECT_EQ(Toolkit().ListGetCell(TestList, -1, 0), "");
  EXPECT_EQ(Toolkit().ListGetCell(TestList, 2, 0), "");
  EXPECT_EQ(Toolkit().ListSelectedRow(TestList), -1);

  const HWND list = FindWindowExW(hwnd_, nullptr, L"SysListView32", nullptr);
  ASSERT_NE(list, nullptr);
  wchar_t shown[64] = {};
  LVITEMW item = {};
  item.pszText = shown;
  item.cchTextMax = 64;
  SendMessageW(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(shown), kTrickyWide);
  const auto extended = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
  EXPECT_TRUE(extended & LVS_EX_GRIDLINES);
  EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
  EXPECT_FALSE(extended & LVS_EX_HEADERDRAGDROP);
  const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
  EXPECT_TRUE(style & LVS_SINGLESEL);
  EXPECT_FALSE(style & LVS_SHOWSELALWAYS);

  item.stateMask = LVIS_SELECTED;
  item.state = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(Toolkit().ListSelectedRow(TestList), 1);
}

TEST_F(Win32ToolkitTest, EditAppendKeepsTheBytesAndShowsTheCharacters) {
  Toolkit().EditAppend(TestEdit, "one\r\n");
  Toolkit().EditAppend(TestEdit, kTrickyText);
  EXPECT_EQ(Toolkit().EditText(TestEdit), std::string("one\r\n") + std::string(kTrickyText));
  const HWND edit = FindWindowExW(hwnd_, nullptr, L"Edit", nullptr);
  ASSERT_NE(edit, nullptr);
  wchar_t shown[64] = {};
  GetWindowTextW(edit, shown, 64);
  EXPECT_EQ(std::wstring(shown), L"one\r\n" + std::wstring(kTrickyWide));
  EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
}

void CALLBACK LookAtTheModalWindow(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  otherWasEnabled = IsWindowEnabled(Hwnd(TestWindow)) != FALSE;
  PostMessageW(Hwnd(OtherWindow), WM_CLOSE, 0, 0);
}

TEST_F(Win32ToolkitTest, AModalWindowKeepsEventsGoingAndReturnsWhenItCloses) {
  SetTimer(nullptr, 0, 50, LookAtTheModalWindow);
  Toolkit().SetTimerPeriod(TestTimer, 10);
  EXPECT_TRUE(Toolkit().LoadWindow(OtherWindow, &TestWindow, true));
  EXPECT_FALSE(Toolkit().WindowExists(OtherWindow));
  EXPECT_FALSE(otherWasEnabled) << "the window beneath took input";
  EXPECT_TRUE(IsWindowEnabled(hwnd_));
  EXPECT_GT(ticks, 0) << "the nested loop dispatched no timer tick";
}

TEST_F(Win32ToolkitTest, DraggingTheBackgroundMovesTheWindowButNotOverAControl) {
  POINT background = {250, 150};  // right of the list and the edit box
  ClientToScreen(hwnd_, &background);
  EXPECT_EQ(SendMessageW(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(background.x, background.y)),
            HTCAPTION);
  POINT onList = {20, 80};  // below the list's header
  ClientToScreen(hwnd_, &onList);
  EXPECT_EQ(WindowFromPoint(onList), FindWindowExW(hwnd_, nullptr, L"SysListView32", nullptr));
}

TEST_F(Win32ToolkitTest, CloseControlsOffRemovesTheSystemMenuAndIgnoresClosing) {
  Toolkit().SetCloseControls(TestWindow, false);
  EXPECT_FALSE(GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_SYSMENU);
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  SendMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(Toolkit().WindowExists(TestWindow));
  Toolkit().SetCloseControls(TestWindow, true);
  EXPECT_TRUE(GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_SYSMENU);
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(Toolkit().WindowExists(TestWindow));
}

TEST_F(Win32ToolkitTest, EscClosesOnlyWhileSwitchedOn) {
  const HWND list = FindWindowExW(hwnd_, nullptr, L"SysListView32", nullptr);
  Toolkit().SetEscCloses(TestWindow, false);
  PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
  Toolkit().DelayWithEvents(50);
  EXPECT_TRUE(Toolkit().WindowExists(TestWindow));
  Toolkit().SetEscCloses(TestWindow, true);
  PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
  Toolkit().DelayWithEvents(50);
  EXPECT_FALSE(Toolkit().WindowExists(TestWindow));
}

TEST_F(Win32ToolkitTest, TimerTicksWhileRunningAndNotOnceStopped) {
  Toolkit().SetTimerPeriod(TestTimer, 10);
  Toolkit().DelayWithEvents(200);
  EXPECT_GT(ticks, 0);
  Toolkit().SetTimerPeriod(TestTimer, 0);
  Toolkit().DelayWithEvents(1);
  const int stopped = ticks;
  Toolkit().DelayWithEvents(100);
  EXPECT_EQ(ticks, stopped);
}

TEST_F(Win32ToolkitTest, DatagramsArriveOncePerNonEmptyDatagram) {
  ASSERT_TRUE(Toolkit().LoadWindow(OtherWindow, nullptr, false));
  const app::ByteString payload(std::vector<std::uint8_t>{0xFF, 0xFF, 1, 2});
  EXPECT_TRUE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortB, payload));
  EXPECT_TRUE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortB, payload));
  EXPECT_TRUE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortB, app::ByteString()));
  // A zero-length datagram from elsewhere never counts.
  const SOCKET raw = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(kPortB);
  sendto(raw, "", 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  closesocket(raw);
  Toolkit().DelayWithEvents(300);
  EXPECT_EQ(arrivals, 2);
}

TEST_F(Win32ToolkitTest, RebindingFollowsTheAskedPortAndABusyPortLeavesNoSocket) {
  ASSERT_TRUE(Toolkit().LoadWindow(OtherWindow, nullptr, false));
  const app::ByteString payload(std::vector<std::uint8_t>{1});
  // kPortB is taken by the other window: no socket, and sends fail.
  Toolkit().SetDatagramPort(SocketA, kPortB);
  EXPECT_FALSE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortB, payload));
  // The same port is not tried again, even once it is free.
  SendMessageW(Hwnd(OtherWindow), WM_CLOSE, 0, 0);
  Toolkit().SetDatagramPort(SocketA, kPortB);
  EXPECT_FALSE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortA, payload));
  // A different port binds again.
  Toolkit().SetDatagramPort(SocketA, kPortA);
  EXPECT_TRUE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortA, payload));
  Toolkit().DelayWithEvents(200);
  EXPECT_EQ(arrivals, 1) << "its own datagram, received on the port it now has";
}

TEST_F(Win32ToolkitTest, ResolveHostNeverTurnsAnEmptyHostIntoTheBroadcastAddress) {
  EXPECT_EQ(Toolkit().ResolveHost(""), "");
  EXPECT_EQ(Toolkit().ResolveHost("192.0.2.7"), "192.0.2.7");
  EXPECT_EQ(Toolkit().ResolveHost("255.255.255.255"), "255.255.255.255");
  EXPECT_EQ(Toolkit().ResolveHost("localhost"), "127.0.0.1");
  const app::ByteString payload(std::vector<std::uint8_t>{1});
  EXPECT_FALSE(Toolkit().SendDatagram(SocketA, "", kPortB, payload));
}

// Threads of this process now.
int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

TEST_F(Win32ToolkitTest, EachSocketsReceiveThreadEndsWithItsSocket) {
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  const app::ByteString payload(std::vector<std::uint8_t>{1});
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // A window closed while datagrams wait, and a socket rebound while one is being received.
    ASSERT_TRUE(Toolkit().LoadWindow(OtherWindow, nullptr, false));
    EXPECT_TRUE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortB, payload));
    EXPECT_TRUE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortB, payload));
    SendMessageW(Hwnd(OtherWindow), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Toolkit().SendDatagram(SocketA, "127.0.0.1", kPortA, payload));
    Toolkit().SetDatagramPort(SocketA, round % 2 == 0 ? kPortB : kPortA);
  }
  Toolkit().DelayWithEvents(100);
  EXPECT_EQ(ThreadCount(), before) << "one receive thread per open socket";
  EXPECT_EQ(arrivals, 0);
}

TEST(DatagramReceive, ErrorsAndEmptyDatagramsAreNotArrivals) {
  EXPECT_FALSE(ui::win32::CountsAsArrival(SOCKET_ERROR)) << "WSAECONNRESET, among others";
  EXPECT_FALSE(ui::win32::CountsAsArrival(0));
  EXPECT_TRUE(ui::win32::CountsAsArrival(16));
}

TEST(Services, DelayWaitsMoreThanAskedAndUptimeIsMonotonic) {
  const std::uint32_t before = Toolkit().UptimeMs();
  Toolkit().DelayWithEvents(30);
  const std::uint32_t after = Toolkit().UptimeMs();
  EXPECT_GT(after - before, 30u);
  Toolkit().DelayWithEvents(0);
  Toolkit().DelayWithEvents(-5);
}

TEST(Services, RunProgramStartsWithoutAShellAndReportsFailure) {
  EXPECT_TRUE(Toolkit().RunProgram("cmd.exe /c exit 3", true));
  EXPECT_FALSE(Toolkit().RunProgram("no-such-program-quillmere.exe", false));
}

TEST(Services, StartMakesTheExecutablesFolderTheWorkingDirectory) {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring folder(module);
  folder.resize(folder.find_last_of(L'\\'));
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(std::wstring(current), folder);
}

}  // namespace
