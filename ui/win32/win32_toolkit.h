#pragma once

// The toolkit of the Windows build: raw Win32 windows and common controls, Winsock and the W
// functions, with texts converted from GBK at the calls into Windows (gbk_text.h).
//
// Each open window is a LiveWindow that holds its controls' state; the window procedure maps
// control notifications to the definitions' handlers and holds no logic of its own. Handlers that
// must run as events of their own (a list's right-click, a chosen menu entry) are queued on their
// window and a private message is posted for each, so they run once the current event is over and
// are dropped with the window.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/text.h"
#include "ui/toolkit.h"
#include "ui/win32/dpi.h"

namespace ui::win32 {

// The thread that takes a datagram control's datagrams off its socket (datagram.cpp).
struct DatagramReceiver;

// A datagram control's socket, its receive thread and the local port it was last asked to bind.
struct DatagramSocket {
  SOCKET handle = INVALID_SOCKET;
  std::shared_ptr<DatagramReceiver> receiver;  // runs while the socket is open
  int port = 0;
  std::uint64_t arrivalMicros = 0;  // when the datagram being reported reached the socket
};

struct LiveControl {
  const ControlDef* def = nullptr;
  int id = 0;                        // control id of a list or edit box, timer id of a timer
  HWND window = nullptr;             // the window that holds the control
  HWND hwnd = nullptr;               // list and edit box
  bool ticking = false;              // a timer whose handler is running
  int periodMs = 0;                  // a running timer's period
  std::uint64_t lastTickMicros = 0;  // when it started or last ticked
  std::vector<std::vector<app::Text>> cells;  // list: the rows' texts as they were set
  app::Text content;                          // edit box: the text as it was appended
  DatagramSocket socket;
};

// A handler waiting for its own event. keyboardList names the list whose menu key or Shift+F10
// raised it: a pop-up from inside it opens at that list's selection.
struct PostedHandler {
  Handler handler = nullptr;
  const ControlDef* keyboardList = nullptr;
};

struct LiveWindow {
  const WindowDef* def = nullptr;
  HWND hwnd = nullptr;
  int dpi = kDefinitionDpi;  // what the definition's sizes are scaled by
  HFONT font = nullptr;      // the controls' font at that DPI; owned
  bool closeControls = true;
  bool escCloses = false;
  bool modal = false;
  bool destroyed = false;
  std::vector<LiveControl> controls;  // in the order of the definition; never resized once built
  std::map<const MenuEntryDef*, app::Text> captions;
  std::deque<PostedHandler> posted;  // handlers waiting for their own event
  std::vector<HWND> disabledByMe;    // windows that this modal window disabled
};

// A receive result counts as a datagram only when bytes arrived: errors (an ICMP port-unreachable
// reported as WSAECONNRESET among them) and empty datagrams never do.
constexpr bool CountsAsArrival(int received) { return received > 0; }

class Win32Toolkit final : public Toolkit {
 public:
  // Turns a host name into a dotted IPv4 address; empty when it does not resolve.
  using NameResolver = std::function<std::string(const std::string& name)>;

  Win32Toolkit() = default;
  ~Win32Toolkit() override;
  Win32Toolkit(const Win32Toolkit&) = delete;
  Win32Toolkit& operator=(const Win32Toolkit&) = delete;

  void Start() override;
  void RunEventLoop() override;
  void Release() override;

  bool LoadWindow(const WindowDef& window, const WindowDef* parent, bool modal) override;
  bool WindowExists(const WindowDef& window) const override;
  void SetCloseControls(const WindowDef& window, bool on) override;
  void SetEscCloses(const WindowDef& window, bool on) override;
  void ShowMessage(std::string_view text, int flags, std::string_view title) override;
  void PopupMenu(const WindowDef& window, const MenuEntryDef& entry) override;
  void SetMenuCaption(const WindowDef& window, const MenuEntryDef& entry,
                      std::string_view caption) override;

  int ListInsertRow(const ControlDef& list, std::string_view text) override;
  void ListSetCell(const ControlDef& list, int row, int column, std::string_view text) override;
  app::Text ListGetCell(const ControlDef& list, int row, int column) const override;
  int ListSelectedRow(const ControlDef& list) const override;

  void EditAppend(const ControlDef& edit, std::string_view text) override;
  app::Text EditText(const ControlDef& edit) const override;

  void SetTimerPeriod(const ControlDef& timer, int ms) override;

  void SetDatagramPort(const ControlDef& control, int port) override;
  app::Text ResolveHost(std::string_view host) override;
  bool SendDatagram(const ControlDef& control, std::string_view host, int port,
                    const app::ByteString& payload) override;

  void DelayWithEvents(int ms) override;
  std::uint32_t UptimeMs() const override;
  std::uint64_t UptimeMicros() const override;
  std::uint64_t ArrivalMicros(const ControlDef& control) const override;
  bool RunProgram(std::string_view commandLine, bool wait) override;

  // --- Seams for the tests ---

  // The live window, or null when the window is not open.
  HWND HwndOf(const WindowDef& window) const;
  // The live list or edit box, or null.
  HWND HwndOf(const ControlDef& control) const;
  // The local port the datagram control's socket is bound to; 0 without a socket.
  int BoundPort(const ControlDef& control) const;
  // Replaces the system's resolver (getaddrinfo) behind ResolveHost and SendDatagram.
  void SetNameResolver(NameResolver resolver);
  // Dispatches the keyboard input already queued, and the close requests it leads to, as the
  // event loop would, and nothing else: how the tests have a key press handled at once.
  void DispatchQueuedKeys();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SocketSinkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Event dispatch (toolkit_core.cpp).
  // Runs the handler; keyboardList as in PostedHandler.
  void RunHandler(Handler handler, const ControlDef* keyboardList = nullptr);
  void DispatchOne(MSG& msg);
  void PostHandler(LiveWindow& window, Handler handler, const ControlDef* keyboardList = nullptr);
  // Posts the handler once the handler running now (if any) has returned.
  void PostAfterHandler(const std::shared_ptr<LiveWindow>& window, Handler handler);

  // Windows (window.cpp).
  void RegisterClasses();
  LRESULT HandleWindowMessage(const std::shared_ptr<LiveWindow>& window, UINT message,
                              WPARAM wParam, LPARAM lParam);
  void BuildControls(LiveWindow& window);
  // Sizes and places the controls, their columns and their font for the window's new DPI.
  void ApplyDpi(LiveWindow& window, int dpi);
  void OnWindowDestroyed(const std::shared_ptr<LiveWindow>& window);
  void EndModal(LiveWindow& window);
  void RunModalLoop(const std::shared_ptr<LiveWindow>& window);
  std::shared_ptr<LiveWindow> WindowOf(HWND hwnd) const;
  LiveWindow* Open(const WindowDef& window) const;
  LiveControl* ControlOf(const ControlDef& control) const;
  void ApplyCloseControls(LiveWindow& window, bool on);
  void StartTimer(LiveControl& timer, int ms);
  void OnTimerTick(LiveControl& timer);

  // List (list_view.cpp).
  void CreateList(LiveWindow& window, LiveControl& control);
  // Sets the columns' widths for the DPI.
  static void SizeColumns(LiveControl& list, int dpi);
  LRESULT OnListNotify(LiveWindow& window, const NMHDR& header);
  // WM_CONTEXTMENU from one of the window's lists; false when it came from elsewhere.
  bool OnListContextMenu(LiveWindow& window, HWND from, LPARAM where);
  // The window's first list, which takes the focus whenever the window gets it; null without one.
  static HWND FocusTarget(const LiveWindow& window);
  // Where a pop-up raised from the list's keys opens, on the screen: the selected row's bottom-left
  // corner, the row scrolled into view first, or the list's top-left corner without a selection.
  static POINT SelectionMenuPoint(HWND list);

  // Datagram sockets (datagram.cpp).
  bool EnsureWinsock();
  void BindSocket(LiveControl& control, int port);
  static void CloseSocket(LiveControl& control);
  // Starts the thread that reads the bound socket; false when it cannot run.
  bool StartReceiver(LiveControl& control, SOCKET handle);
  // Reports the next datagram that the receiver with this id has queued.
  void OnDatagramQueued(std::uint32_t receiverId);
  // A QueryPerformanceCounter reading on the UptimeMicros scale.
  std::uint64_t MicrosOf(std::uint64_t counter) const;

  bool started_ = false;
  bool released_ = false;
  bool winsockStarted_ = false;
  HINSTANCE instance_ = nullptr;
  HWND socketSink_ = nullptr;
  HBRUSH editBackground_ = nullptr;
  LARGE_INTEGER clockFrequency_ = {};
  NameResolver resolver_;
  int handlerDepth_ = 0;  // handlers on the stack
  // The list whose keys raised the handler running now (PostedHandler), or null.
  const ControlDef* keyboardList_ = nullptr;
  // Shift+F10 went down: its release is dropped (DispatchOne).
  bool dropF10Release_ = false;
  struct Waiting {
    std::weak_ptr<LiveWindow> window;
    int depth = 0;  // posted once fewer handlers than this are on the stack
    Handler handler = nullptr;
  };
  std::vector<Waiting> waiting_;
  std::vector<std::shared_ptr<LiveWindow>> windows_;
};

// The toolkit that the window procedures report to; set by Start.
Win32Toolkit* Instance();

}  // namespace ui::win32
