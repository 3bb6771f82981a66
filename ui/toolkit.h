#pragma once

// The one contract between the program's logic and a window toolkit.
//
// The logic describes its windows, controls and menus as fixed definitions (plain data below) and
// reaches the running toolkit through `ui::Current()`. Three implementations fill the contract: the
// Win32 backend (ui/win32/), the Qt 6 backend (ui/qt/) and the in-memory fake of the tests. One
// contract test suite runs against each of them.
//
// Threading and events. Everything runs on one GUI thread. Events (a window's creation, a list's
// right-click, a timer tick, a datagram's arrival, a chosen menu entry) are dispatched one at a
// time by the event loop and call a `Handler`. An operation dispatches events before it returns
// only when its documentation says so: `LoadWindow` (creation handler; for a modal window the whole
// nested loop), `RunEventLoop`, `ShowMessage`, `PopupMenu`, `DelayWithEvents`. All other operations
// return without running any handler.
//
// Identity and ownership. Definitions are static data owned by the logic and must outlive the
// toolkit. A window definition is loaded at most once at a time, so the definition names its live
// window, and a control definition names its control in that window. The toolkit owns every live
// window and control. Operations on a window that is not open (never loaded, or already closed) do
// nothing and read as empty: that is how a handler that outlives its window stays harmless. Texts
// go in and out as GBK bytes; results are new values owned by the caller.

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/text.h"

namespace ui {

// An event handler: a plain procedure without arguments or result.
using Handler = void (*)();

// A rectangle in the client coordinates of its window, in pixels.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

enum class ControlKind {
  kList,      // report-style list with a header; single whole-row selection; no sorting or editing
  kEdit,      // multi-line, read-only edit box without scroll bars, white with black text
  kTimer,     // periodic timer; no place on screen
  kDatagram,  // UDP socket bound on all local IPv4 addresses; no place on screen
};

// The local port that a datagram control binds at its window's creation unless told otherwise.
inline constexpr int kDefaultDatagramPort = 19730;

struct ListColumn {
  std::string_view title = {};
  int width = 0;  // 0 keeps the column (its cells are readable) but gives it no room on screen
};

struct ControlDef {
  ControlKind kind = ControlKind::kList;
  std::string_view name = {};
  Rect place = {};                       // list and edit box
  std::vector<ListColumn> columns = {};  // list
  int timerPeriodMs = 0;  // timer: running with this period from creation; 0 = stopped
  int datagramPort = kDefaultDatagramPort;  // datagram control: bound at creation
  // list: ListRightClicked; timer: each tick; datagram control: DatagramArrived.
  Handler onEvent = nullptr;
};

struct MenuEntryDef {
  std::string_view caption = {};  // the caption until SetMenuCaption replaces it
  Handler handler = nullptr;
  std::vector<MenuEntryDef> entries = {};  // sub-entries, in order
  bool visible = true;                     // a hidden top-level entry gives the window no menu bar
};

struct WindowDef {
  std::string_view title = {};
  int outerWidth = 0;  // the whole window, frame and title bar included
  int outerHeight = 0;
  // Every window has a fixed frame, a title bar and no minimise or maximise box, and opens centred
  // on the screen: left = (screen width - outerWidth) / 2, top likewise.
  bool closeControls = true;         // system menu and close box at creation
  bool escCloses = false;            // Esc asks the window to close, from creation
  bool backgroundDragMoves = false;  // a left-button drag on the background moves the window
  Handler onCreate = nullptr;        // runs inside LoadWindow, before the window is first shown
  std::vector<const ControlDef*> controls = {};
  const MenuEntryDef* menu = nullptr;  // top-level entry of the window's menu tree, or none
};

// Flags of ShowMessage.
inline constexpr int kMessagePlain = 0;       // one OK button, no icon
inline constexpr int kMessageIconError = 16;  // one OK button, the error icon

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // --- Program ---

  // Brings the toolkit up on the calling thread, which becomes the GUI thread, and makes the
  // folder that holds the executable the working directory. Called once, before anything else.
  virtual void Start() = 0;

  // Dispatches events until the quit request, which the toolkit posts with status 0 when the last
  // of the program's windows has been destroyed. Returns at once when no window exists.
  virtual void RunEventLoop() = 0;

  // Closes every remaining window and socket and lets go of the platform. Safe to call from inside
  // a handler (the fatal-error path does), and only once. No handler runs during or after it.
  virtual void Release() = 0;

  // --- Windows ---

  // Builds the window and its controls (timers start, datagram controls bind), runs its creation
  // handler, then shows it centred. Modal: every other window of the program stops taking input,
  // events keep being dispatched in a nested loop, and the call returns when the window has closed.
  // Not modal: returns once the window is shown. False when the window cannot be created (or is
  // already open); no handler has run then.
  virtual bool LoadWindow(const WindowDef& window, const WindowDef* parent, bool modal) = 0;

  // True while the window is open.
  virtual bool WindowExists(const WindowDef& window) const = 0;

  // On: the title bar shows its system menu and close box. Off: both are removed at once, and a
  // close request from the user (close box, system menu, keyboard) is ignored.
  virtual void SetCloseControls(const WindowDef& window, bool on) = 0;

  // On: Esc asks the window to close (still subject to SetCloseControls). Off: Esc is ignored.
  virtual void SetEscCloses(const WindowDef& window, bool on) = 0;

  // Shows a message box with one OK button, the title and the text ("\r\n" breaks lines), icon per
  // flags, without owner. No other window takes input while it is open; events keep being
  // dispatched. Returns when the user has closed the box.
  virtual void ShowMessage(std::string_view text, int flags, std::string_view title) = 0;

  // Pops up the visible sub-entries of entry, with their current captions, 3 pixels right of and
  // below the mouse pointer. Called from inside a ListRightClicked handler that the keyboard raised
  // (the menu key or Shift+F10), it opens at that list's selected row instead, whatever the
  // pointer: its top-left corner at the row's bottom-left corner (the row is scrolled into view
  // first), or at the list's top-left corner when no row is selected. Either mouse button chooses;
  // Up and Down move between the entries, Enter chooses and Esc dismisses. Returns when an entry
  // was chosen or the menu dismissed. The chosen entry's handler does not run inside this call: it
  // runs afterwards as an event of its own, once the handler that called PopupMenu has returned.
  virtual void PopupMenu(const WindowDef& window, const MenuEntryDef& entry) = 0;

  // Replaces the entry's caption; the next pop-up shows the new one. It stays until replaced again.
  virtual void SetMenuCaption(const WindowDef& window, const MenuEntryDef& entry,
                              std::string_view caption) = 0;

  // --- List ---
  // ListRightClicked (the list's onEvent) runs for every right-click in the list, also where no
  // row lies, and for the menu key and Shift+F10 while the list has the keyboard focus; these
  // leave the selection as it is, and a pop-up from inside their event opens at the selected row
  // (PopupMenu). A click of the left or right button on a row selects that row first; one where
  // no row lies clears the selection, as the native list of the Windows build does. Other buttons
  // do nothing. The selection is highlighted only while the list has the focus. A window that
  // holds a list gives it the keyboard focus whenever the window becomes active: when it opens,
  // when a message box or a modal window above it closes, when the user comes back to it.

  // Appends a row with the text in column 0; returns its index, counted from 0.
  virtual int ListInsertRow(const ControlDef& list, std::string_view text) = 0;

  // Sets one cell. A row or column that does not exist is ignored.
  virtual void ListSetCell(const ControlDef& list, int row, int column, std::string_view text) = 0;

  // The cell's text; empty for a row or column that does not exist, such as row -1.
  virtual app::Text ListGetCell(const ControlDef& list, int row, int column) const = 0;

  // The selected row, or -1 when none is.
  virtual int ListSelectedRow(const ControlDef& list) const = 0;

  // --- Edit box ---

  // Adds the text at the end of the content and scrolls it into view, read-only or not.
  virtual void EditAppend(const ControlDef& edit, std::string_view text) = 0;

  // The whole content, byte for byte as it was appended.
  virtual app::Text EditText(const ControlDef& edit) const = 0;

  // --- Timer ---

  // 0 (or less) stops the timer. Any other value (re)starts it: the next tick falls a full period
  // later. Ticks never pile up: while a handler runs, at most one tick falls due for afterwards.
  virtual void SetTimerPeriod(const ControlDef& timer, int ms) = 0;

  // --- Datagram control ---
  // DatagramArrived (the control's onEvent) runs once for each non-empty datagram received, from
  // any sender. Zero-length datagrams and socket errors (such as an ICMP port-unreachable) never
  // raise it.

  // Rebinds the control's UDP socket to this local port on all local IPv4 addresses, unless it is
  // the port the control already has (0 or less counts as 1). On failure the control has no socket
  // until a different port is asked for: the same port is not tried again.
  virtual void SetDatagramPort(const ControlDef& control, int port) = 0;

  // Resolves host as SendDatagram does and returns the address in dotted form: a dotted IPv4
  // address as it is, a name through the system's resolver (blocking, no event dispatched) to its
  // first IPv4 address. Empty when the host is empty or cannot be resolved.
  virtual app::Text ResolveHost(std::string_view host) = 0;

  // Sends the payload as one datagram from the control's socket to host and port, resolving host
  // as ResolveHost does. True when all bytes went out. False without a socket, when the host is
  // empty (nothing is sent: an empty host is never taken as the broadcast address) or does not
  // resolve, or when the send fails. An empty payload sends nothing and gives true.
  virtual bool SendDatagram(const ControlDef& control, std::string_view host, int port,
                            const app::ByteString& payload) = 0;

  // --- Services ---

  // Returns once more than ms milliseconds have passed, dispatching events meanwhile; returns at
  // once for ms <= 0.
  virtual void DelayWithEvents(int ms) = 0;

  // Milliseconds since system start from a monotonic, sub-millisecond clock, in 32 bits (wraps
  // after about 49.7 days).
  virtual std::uint32_t UptimeMs() const = 0;

  // The same clock in microseconds, in 64 bits (it never wraps in practice).
  virtual std::uint64_t UptimeMicros() const = 0;

  // Inside the control's DatagramArrived handler: the UptimeMicros reading at which the datagram
  // being reported reached this machine (the system's receive time where the platform keeps one,
  // otherwise when the toolkit took it off the socket), so that time spent waiting for dispatch
  // never counts. Elsewhere the latest such reading; 0 before any datagram arrived.
  virtual std::uint64_t ArrivalMicros(const ControlDef& control) const = 0;

  // Starts the program of a Windows-style command line (program, then arguments split at white
  // space, double quotes grouping) in a normal window, without a shell. A program named without a
  // folder is one of the system's: on Windows it is started from the Windows folder or the system
  // folder, never from this program's folder, the current folder or PATH. Without wait it returns
  // once the program is idle, or after 1000 ms at most; with wait, when it has ended. True when it
  // started. Where the platform has no "explorer.exe", the toolkit starts the desktop's opener
  // (xdg-open) with the same arguments.
  virtual bool RunProgram(std::string_view commandLine, bool wait) = 0;
};

// The toolkit that the program runs on. Install sets it once at start-up (a test installs its
// fake); the toolkit is not owned here.
Toolkit& Current();
void Install(Toolkit* toolkit);

}  // namespace ui
