#pragma once

// What the contract suite needs from a toolkit beyond the contract: the user's hands, the network
// around the program and the passing of time. One implementation drives the in-memory fake with its
// scripted clock, the others drive the Qt toolkit (Linux) and the Win32 toolkit (Windows, Wine)
// with real input events, real sockets on 127.0.0.1 and real time.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace contract {

enum class Button { kLeft, kRight, kMiddle };

// Keys of the list (the menu key, Shift+F10) and of an open pop-up menu (Up, Down, Enter, Esc).
enum class Key { kMenu, kShiftF10, kUp, kDown, kEnter, kEsc };

// A place on the screen, in pixels.
struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Point& point) {
  return out << "(" << point.x << ", " << point.y << ")";
}

struct ShownMessage {
  std::string text;  // GBK, line breaks as "\n"
  std::string title;
  bool errorIcon = false;
};

struct ReceivedDatagram {
  int fromPort = 0;
  std::vector<std::uint8_t> payload;
};

class Driver {
 public:
  virtual ~Driver() = default;

  // The toolkit under test, started.
  virtual ui::Toolkit& Toolkit() = 0;

  // --- Time ---

  // Dispatches events until done() holds, for budgetMs at most; returns done().
  virtual bool RunUntil(const std::function<bool()>& done, int budgetMs) = 0;
  // Dispatches events for ms.
  virtual void Settle(int ms) = 0;
  // Runs action once ms have passed, from whichever event loop is running then.
  virtual void After(int ms, std::function<void()> action) = 0;
  // Lets ms pass without dispatching anything, like a handler that is busy.
  virtual void PassTimeWithoutEvents(int ms) = 0;

  // --- The user ---

  virtual bool IsShown(const ui::WindowDef& window) = 0;
  // A click on the list's row; row -1 clicks where no row lies.
  virtual void ClickList(const ui::ControlDef& list, int row, Button button) = 0;
  virtual void PressEsc(const ui::WindowDef& window) = 0;
  // The menu key or Shift+F10 with the window in front: the key goes to the control that has the
  // keyboard focus.
  virtual void PressKey(const ui::WindowDef& window, Key key) = 0;
  // The close box.
  virtual void RequestClose(const ui::WindowDef& window) = 0;
  // How the user answers the next pop-up menu: the visible entry to choose and the button that
  // chooses it, or -1 to dismiss the menu. Unanswered menus are dismissed.
  virtual void QueueMenuChoice(int index, Button button) = 0;
  // How the user answers the next pop-up menu with the keys: Up, Down, Enter and Esc, in order.
  virtual void QueueMenuKeys(std::vector<Key> keys) = 0;
  // The captions of every menu popped up so far (GBK).
  virtual std::vector<std::vector<std::string>> Popups() = 0;
  // Where every menu popped up so far opened: its top-left corner.
  virtual std::vector<Point> PopupPlaces() = 0;
  // The mouse pointer.
  virtual Point Pointer() = 0;
  // The row of the list on the screen; with row -1, the list itself.
  virtual ui::Rect ScreenRect(const ui::ControlDef& list, int row) = 0;
  // Every message box shown so far; the user closed each with OK.
  virtual std::vector<ShownMessage> Messages() = 0;

  // --- The network ---

  // The local port of the control's socket; 0 without one.
  virtual int BoundPort(const ui::ControlDef& control) = 0;
  // A local UDP port that nothing holds.
  virtual int FreePort() = 0;
  // Sends payload from another socket to the local port on 127.0.0.1.
  virtual void Deliver(int port, const std::vector<std::uint8_t>& payload) = 0;
  // A socket on 127.0.0.1 that records what reaches it; returns its port.
  virtual int OpenReceiver() = 0;
  // Everything that reached the receiver's port so far.
  virtual std::vector<ReceivedDatagram> Received(int port) = 0;
  // Makes the name resolve to the dotted address (no other name resolves).
  virtual void MapHost(const std::string& name, const std::string& address) = 0;
};

std::unique_ptr<Driver> MakeFakeDriver();
std::unique_ptr<Driver> MakeQtDriver();
std::unique_ptr<Driver> MakeWin32Driver();

}  // namespace contract
