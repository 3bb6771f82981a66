#pragma once

// The toolkit contract on Qt 6 Widgets, for the Linux program. The QApplication must exist before
// Start() and outlive the toolkit.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit.h"

class QEventLoop;
class QPlainTextEdit;
class QSocketNotifier;
class QTimer;
class QWidget;

namespace ui::qt {

class ListView;
class WindowFrame;

class QtToolkit : public Toolkit {
 public:
  // A host name to its first IPv4 address in dotted form; empty when it does not resolve.
  using NameResolver = std::function<std::string(const std::string& name)>;
  // Starts program with arguments without a shell; with wait, returns once it has ended. True when
  // it started.
  using ProgramStarter =
      std::function<bool(const QString& program, const QStringList& arguments, bool wait)>;

  QtToolkit();
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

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

  // The live window's widget, or null when the window is not open.
  QWidget* WindowWidget(const WindowDef& window) const;
  // The live list or edit box, or null.
  QWidget* ControlWidget(const ControlDef& control) const;
  // The local port the datagram control's socket is bound to; 0 without a socket.
  int BoundPort(const ControlDef& control) const;
  // Replaces the system's resolver (getaddrinfo) behind ResolveHost and SendDatagram.
  void SetNameResolver(NameResolver resolver);
  // Replaces the process start behind RunProgram.
  void SetProgramStarter(ProgramStarter starter);

 private:
  struct Control {
    const ControlDef* def = nullptr;
    QPointer<ListView> list;
    std::vector<std::vector<std::string>> cells;  // list: the texts as set, row by row
    QPointer<QPlainTextEdit> edit;
    std::string text;          // edit box: the content as appended
    std::size_t shown = 0;     // edit box: how many bytes of text the widget shows
    bool showPending = false;  // edit box: the widget has yet to show the latest appends
    QPointer<QTimer> timer;
    int socket = -1;  // datagram control: -1 without socket
    QPointer<QSocketNotifier> notifier;
    int port = 0;                     // datagram control: the port last asked for
    std::uint64_t arrivalMicros = 0;  // datagram control: when the latest datagram arrived
  };
  struct Window {
    const WindowDef* def = nullptr;
    std::uint64_t serial = 0;
    QPointer<WindowFrame> frame;
    bool closeControls = true;
    bool escCloses = false;
    QEventLoop* modalLoop = nullptr;
    std::map<const ControlDef*, Control> controls;
    std::map<const MenuEntryDef*, std::string> captions;
  };

  Window* FindWindow(const WindowDef& window);
  const Window* FindWindow(const WindowDef& window) const;
  Control* FindControl(const ControlDef& control);
  const Control* FindControl(const ControlDef& control) const;

  // Runs a handler as the event being dispatched. Nothing runs once the toolkit is released.
  // keyboardList names the list whose menu key or Shift+F10 raised it: a pop-up from inside it
  // opens at that list's selection.
  void Dispatch(Handler handler, const ControlDef* keyboardList = nullptr);
  // Queues an event that runs after the current one, from the event loop.
  void Post(std::function<void()> event);
  // Queues handler to run once the handler now running (if any) has returned.
  void PostAfterHandler(Handler handler);
  // Queues the control's event, unless its window has closed (or reopened) meanwhile;
  // keyboardList as in Dispatch.
  void PostControlEvent(const WindowDef* window, std::uint64_t serial, const ControlDef& control,
                        const ControlDef* keyboardList = nullptr);

  void CreateControl(Window& window, const ControlDef& def);
  void CloseControl(Control& control);
  // Ends the window: it no longer exists for the logic, its timers and sockets stop at once, and
  // its widget goes once no handler is running. The last window's end posts the quit request.
  void EndWindow(const WindowDef& window);
  // Deletes the widget once no handler is left on the stack.
  void Bury(QWidget* widget);

  void OpenSocket(Control& control, int port);
  void ReadDatagram(const ControlDef& def);
  void ShowAppended(const ControlDef& edit);
  std::string Resolve(const std::string& host) const;

  bool released_ = false;
  int handlerDepth_ = 0;
  const ControlDef* keyboardList_ = nullptr;  // of the handler running now (Dispatch)
  std::uint64_t nextSerial_ = 0;
  std::map<const WindowDef*, std::unique_ptr<Window>> windows_;
  std::vector<QEventLoop*> mainLoops_;
  std::vector<std::pair<int, Handler>> afterHandler_;  // handler depth at the request, handler
  std::vector<QPointer<QWidget>> graveyard_;
  std::vector<QPointer<QWidget>> allFrames_;
  // Receives the posted events; they go with it.
  std::unique_ptr<QObject> events_;
  NameResolver resolver_;
  ProgramStarter starter_;
};

}  // namespace ui::qt
