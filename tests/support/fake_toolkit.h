#pragma once

// The null platform of the tests: the whole toolkit contract in memory, with a scripted clock.
//
// Time is virtual. It moves only when an event loop waits for the next scripted event or timer
// tick, when DelayWithEvents waits, and when a scripted name resolution takes its time. A test
// schedules user actions and arrivals with At(), answers message boxes and menus through queues,
// and reads back what the program showed, sent and started.
//
// An event loop that has nothing left to wait for (no script, no running timer) while it still must
// wait throws FakeStall, so a scenario that forgot to close a window fails instead of hanging.
//
// Places on the screen follow a fixed model: the screen is 1024 x 768 pixels; a window's client
// area is its whole outer size (no frame), centred; a list has a header 20 pixels high and rows 17
// pixels high below it, all in view. A click in the list leaves the pointer where it clicked.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace fake {

struct FakeStall : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Message {
  std::string text;
  int flags = 0;
  std::string title;
  std::uint64_t atMs = 0;
};

// A place on the screen, in pixels.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Popup {
  std::vector<std::string> captions;  // the visible sub-entries, in order
  int chosen = -1;                    // index into captions, -1 when dismissed
  Point at;                           // where its top-left corner opened
};

// The keys of an open pop-up menu.
enum class MenuKey { kUp, kDown, kEnter, kEsc };

struct SentDatagram {
  std::uint64_t atMs = 0;
  int fromPort = 0;
  std::string toAddress;  // dotted IPv4
  int toPort = 0;
  std::vector<std::uint8_t> payload;
};

class FakeToolkit : public ui::Toolkit {
 public:
  FakeToolkit();
  ~FakeToolkit() override;

  // --- Script ---

  // Runs action as an event when the clock reaches atMs (in order of time, then of scheduling).
  void At(std::uint64_t atMs, std::function<void()> action);
  // The answer of the next pop-up menu: the index of the visible sub-entry to choose, or -1 to
  // dismiss it. Without an answer a pop-up is dismissed.
  void QueueMenuChoice(int index);
  // The answer of the next pop-up menu, typed: Down and Up move the highlight to the next or the
  // previous entry (from none, Down goes to the first and Up to the last; both go round), Enter
  // chooses the highlighted entry and Esc dismisses the menu.
  void QueueMenuKeys(std::vector<MenuKey> keys);
  // Runs while a message box is open (before the user closes it), e.g. to schedule nothing or to
  // check the state. Called with the message's index.
  std::function<void(std::size_t)> onMessage;
  // Runs after each datagram that left, e.g. to schedule an answer with At().
  std::function<void(const SentDatagram&)> onSend;
  // Maps a host name to a dotted address; resolving it takes delayMs of virtual time.
  void MapHost(const std::string& name, const std::string& address, std::uint32_t delayMs = 0);
  // A local port that another program holds: binding it fails.
  void OccupyPort(int port);
  // Whether RunProgram reports a start.
  bool programStarts = true;

  // --- User and network actions (call them from At() actions or between loops) ---

  // A right-click in the list: row >= 0 selects that row first; -1 is a click where no row lies,
  // which clears the selection.
  void RightClickList(const ui::ControlDef& list, int row);
  // A left-click on a row, or -1 for a click where no row lies.
  void ClickList(const ui::ControlDef& list, int row);
  // The menu key or Shift+F10 in the window. Its list has the keyboard focus, as the toolkit gives
  // it whenever the window is active, and raises its event for the selection as it is.
  void PressMenuKey(const ui::WindowDef& window);
  // The user's close request (close box or system menu): ignored while close controls are off.
  void RequestClose(const ui::WindowDef& window);
  // Esc in the window: honoured only while Esc closes it (and close controls are on).
  void PressEsc(const ui::WindowDef& window);
  // The window is destroyed by other means of the platform, whatever its settings.
  void DestroyWindow(const ui::WindowDef& window);
  // A datagram reaches the local port (the control that is bound to it, if any) now; its event
  // runs when an event loop next dispatches.
  void Deliver(int localPort, std::vector<std::uint8_t> payload);

  // --- Reading back ---

  // The virtual clock runs in 64 bits; UptimeMs shows its low 32 bits, so it can wrap.
  std::uint64_t Now() const { return now_; }
  void SetNow(std::uint64_t ms) { now_ = ms; }
  // Contract calls that named a window or control that was not open.
  int StrayCalls() const { return strayCalls_; }
  const std::vector<Message>& Messages() const { return messages_; }
  const std::vector<Popup>& Popups() const { return popups_; }
  const std::vector<SentDatagram>& Sent() const { return sent_; }
  const std::vector<std::string>& ProgramsRun() const { return programsRun_; }
  // The control's bound port; 0 without a socket (or when its window is not open).
  int BoundPort(const ui::ControlDef& control) const;
  int TimerPeriod(const ui::ControlDef& timer) const;
  bool CloseControls(const ui::WindowDef& window) const;
  bool EscCloses(const ui::WindowDef& window) const;
  bool IsModal(const ui::WindowDef& window) const;
  // True once LoadWindow has shown the window (after its creation handler).
  bool Shown(const ui::WindowDef& window) const;
  int ListRowCount(const ui::ControlDef& list) const;
  Point Pointer() const { return pointer_; }
  // On the screen: the list, and one of its rows (empty for a row that does not exist).
  ui::Rect ListRect(const ui::ControlDef& list) const;
  ui::Rect RowRect(const ui::ControlDef& list, int row) const;
  std::string MenuCaption(const ui::WindowDef& window, const ui::MenuEntryDef& entry) const;
  int WindowsCreated() const { return windowsCreated_; }
  bool Released() const { return released_; }

  // --- The contract ---

  void Start() override;
  void RunEventLoop() override;
  void Release() override;
  bool LoadWindow(const ui::WindowDef& window, const ui::WindowDef* parent, bool modal) override;
  bool WindowExists(const ui::WindowDef& window) const override;
  void SetCloseControls(const ui::WindowDef& window, bool on) override;
  void SetEscCloses(const ui::WindowDef& window, bool on) override;
  void ShowMessage(std::string_view text, int flags, std::string_view title) override;
  void PopupMenu(const ui::WindowDef& window, const ui::MenuEntryDef& entry) override;
  void SetMenuCaption(const ui::WindowDef& window, const ui::MenuEntryDef& entry,
                      std::string_view caption) override;
  int ListInsertRow(const ui::ControlDef& list, std::string_view text) override;
  void ListSetCell(const ui::ControlDef& list, int row, int column, std::string_view text) override;
  app::Text ListGetCell(const ui::ControlDef& list, int row, int column) const override;
  int ListSelectedRow(const ui::ControlDef& list) const override;
  void EditAppend(const ui::ControlDef& edit, std::string_view text) override;
  app::Text EditText(const ui::ControlDef& edit) const override;
  void SetTimerPeriod(const ui::ControlDef& timer, int ms) override;
  void SetDatagramPort(const ui::ControlDef& control, int port) override;
  app::Text ResolveHost(std::string_view host) override;
  bool SendDatagram(const ui::ControlDef& control, std::string_view host, int port,
                    const app::ByteString& payload) override;
  void DelayWithEvents(int ms) override;
  std::uint32_t UptimeMs() const override { return static_cast<std::uint32_t>(now_); }
  std::uint64_t UptimeMicros() const override { return now_ * 1000; }
  std::uint64_t ArrivalMicros(const ui::ControlDef& control) const override;
  bool RunProgram(std::string_view commandLine, bool wait) override;

 private:
  struct Control {
    std::vector<std::vector<std::string>> rows;  // list
    int selected = -1;                           // list
    std::string text;                            // edit box
    int period = 0;                              // timer; 0 stopped
    std::uint64_t due = 0;                       // timer: next tick
    int port = 0;                                // datagram: requested port
    bool bound = false;                          // datagram: has a socket
    std::uint64_t arrivalMicros = 0;             // datagram: the latest arrival
  };
  struct Window {
    bool closeControls = true;
    bool escCloses = false;
    bool modal = false;
    bool shown = false;
    int serial = 0;
    std::map<const ui::ControlDef*, Control> controls;
    std::map<const ui::MenuEntryDef*, std::string> captions;
  };
  struct MenuAnswer {
    bool typed = false;
    int index = -1;             // not typed
    std::vector<MenuKey> keys;  // typed
  };
  struct Scripted {
    std::uint64_t atMs;
    std::uint64_t order;
    std::function<void()> action;
  };

  Window* FindWindow(const ui::WindowDef& window);
  const Window* FindWindow(const ui::WindowDef& window) const;
  Control* FindControl(const ui::ControlDef& control);
  const Control* FindControl(const ui::ControlDef& control) const;
  // The same lookups for the contract's operations, which count a miss as a stray call.
  Window* OpWindow(const ui::WindowDef& window);
  const Window* OpWindow(const ui::WindowDef& window) const;
  Control* OpControl(const ui::ControlDef& control);
  const Control* OpControl(const ui::ControlDef& control) const;
  bool PortHeld(int port, const Control* except) const;
  void Destroy(const ui::WindowDef& window);
  void Post(std::function<void()> event);
  // Runs the next event (posted, scripted or timer tick) that falls due no later than limitMs,
  // moving the clock to it. False when none does.
  bool RunOneEvent(std::uint64_t limitMs);
  // Dispatches events until done() holds; throws FakeStall when nothing is left to wait for.
  void LoopUntil(const std::function<bool()>& done);

  bool InputBlocked(const ui::WindowDef& window) const;
  // The open window that holds the control, or null.
  const ui::WindowDef* WindowOf(const ui::ControlDef& control) const;
  // The list's event, raised by a right-click or by its keys (fromKeyboard).
  void RaiseListEvent(const ui::ControlDef& list, bool fromKeyboard);
  // The entry that the answer chooses among count entries, or -1.
  static int Chosen(const MenuAnswer& answer, int count);
  // Runs posted events at once when no loop is running, as the platform's loop would.
  void DrainWhenIdle();
  // Runs one event; a menu entry chosen inside it is posted once it has returned.
  void RunEvent(const std::function<void()>& event);

  std::uint64_t now_ = 0;
  mutable int strayCalls_ = 0;
  int loopDepth_ = 0;
  int eventDepth_ = 0;
  std::uint64_t nextOrder_ = 0;
  int nextSerial_ = 0;
  int windowsCreated_ = 0;
  bool quit_ = false;
  bool released_ = false;
  std::map<const ui::WindowDef*, Window> windows_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::pair<int, ui::Handler>> chosen_;  // event depth at the choice, handler
  std::vector<Scripted> script_;
  std::deque<MenuAnswer> menuAnswers_;
  Point pointer_;
  // The list whose keys raised the event running now, or null.
  const ui::ControlDef* keyboardList_ = nullptr;
  std::map<std::string, std::pair<std::string, std::uint64_t>> hosts_;
  std::set<int> occupiedPorts_;
  std::vector<Message> messages_;
  std::vector<Popup> popups_;
  std::vector<SentDatagram> sent_;
  std::vector<std::string> programsRun_;
};

}  // namespace fake
