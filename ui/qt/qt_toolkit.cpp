#include "ui/qt/qt_toolkit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <ctime>

#include "ui/qt/command_line.h"
#include "ui/qt/qt_accessible.h"
#include "ui/qt/qt_widgets.h"

namespace ui::qt {
namespace {

bool StartProgram(const QString& program, const QStringList& arguments, bool wait) {
  if (!wait) return QProcess::startDetached(program, arguments);
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(-1)) return false;
  process.waitForFinished(-1);
  return true;
}

}  // namespace

QtToolkit::QtToolkit() : events_(std::make_unique<QObject>()), starter_(StartProgram) {}

QtToolkit::~QtToolkit() {
  Release();
  // Outside every handler now: whatever is left goes at once.
  for (const QPointer<QWidget>& frame : allFrames_) delete frame.data();
}

// --- Program ---

void QtToolkit::Start() {
  // The program decides when to end: closing the last window must not end a nested loop.
  QApplication::setQuitOnLastWindowClosed(false);
  QDir::setCurrent(QCoreApplication::applicationDirPath());
  InstallWindowRoles();
}

void QtToolkit::RunEventLoop() {
  if (released_ || windows_.empty()) return;
  QEventLoop loop;
  mainLoops_.push_back(&loop);
  loop.exec();
  mainLoops_.pop_back();
}

void QtToolkit::Release() {
  if (released_) return;
  released_ = true;
  afterHandler_.clear();
  while (!windows_.empty()) EndWindow(*windows_.begin()->first);
  for (QEventLoop* loop : mainLoops_) loop->exit(0);
}

// --- Events ---

void QtToolkit::Dispatch(Handler handler, const ControlDef* keyboardList) {
  if (released_ || handler == nullptr) return;
  const ControlDef* outer = keyboardList_;
  keyboardList_ = keyboardList;
  ++handlerDepth_;
  handler();
  --handlerDepth_;
  keyboardList_ = outer;
  // Handlers asked for while this one ran (a chosen menu entry) follow it as events of their own.
  for (auto it = afterHandler_.begin(); it != afterHandler_.end();) {
    if (it->first > handlerDepth_) {
      const Handler next = it->second;
      Post([this, next] { Dispatch(next); });
      it = afterHandler_.erase(it);
    } else {
      ++it;
    }
  }
  if (handlerDepth_ == 0) {
    for (const QPointer<QWidget>& widget : graveyard_) {
      if (widget != nullptr) widget->deleteLater();
    }
    graveyard_.clear();
  }
}

void QtToolkit::Post(std::function<void()> event) {
  QMetaObject::invokeMethod(events_.get(), std::move(event), Qt::QueuedConnection);
}

void QtToolkit::PostAfterHandler(Handler handler) {
  if (handler == nullptr || released_) return;
  if (handlerDepth_ == 0) {
    Post([this, handler] { Dispatch(handler); });
    return;
  }
  afterHandler_.emplace_back(handlerDepth_, handler);
}

void QtToolkit::PostControlEvent(const WindowDef* window, std::uint64_t serial,
                                 const ControlDef& control, const ControlDef* keyboardList) {
  const Handler handler = control.onEvent;
  Post([this, window, serial, handler, keyboardList] {
    const Window* live = FindWindow(*window);
    if (live != nullptr && live->serial == serial) Dispatch(handler, keyboardList);
  });
}

void QtToolkit::Bury(QWidget* widget) {
  if (widget == nullptr) return;
  widget->hide();
  // A handler of this window (a timer tick waiting in DelayWithEvents) may still be on the stack.
  if (handlerDepth_ > 0) {
    graveyard_.emplace_back(widget);
  } else {
    widget->deleteLater();
  }
}

// --- Lookup ---

QtToolkit::Window* QtToolkit::FindWindow(const WindowDef& window) {
  const auto found = windows_.find(&window);
  return found != windows_.end() ? found->second.get() : nullptr;
}

const QtToolkit::Window* QtToolkit::FindWindow(const WindowDef& window) const {
  const auto found = windows_.find(&window);
  return found != windows_.end() ? found->second.get() : nullptr;
}

QtToolkit::Control* QtToolkit::FindControl(const ControlDef& control) {
  for (auto& [def, window] : windows_) {
    const auto found = window->controls.find(&control);
    if (found != window->controls.end()) return &found->second;
  }
  return nullptr;
}

const QtToolkit::Control* QtToolkit::FindControl(const ControlDef& control) const {
  for (const auto& [def, window] : windows_) {
    const auto found = window->controls.find(&control);
    if (found != window->controls.end()) return &found->second;
  }
  return nullptr;
}

// --- Services ---

void QtToolkit::DelayWithEvents(int ms) {
  if (ms <= 0 || released_) return;
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer wake;
  wake.setTimerType(Qt::PreciseTimer);
  wake.setSingleShot(true);
  QObject::connect(&wake, &QTimer::timeout, &loop, &QEventLoop::quit);
  while (!clock.hasExpired(ms)) {
    wake.start(static_cast<int>(ms - clock.elapsed()) + 1);
    loop.exec();
  }
}

std::uint32_t QtToolkit::UptimeMs() const {
  return static_cast<std::uint32_t>(UptimeMicros() / 1000u);
}

std::uint64_t QtToolkit::UptimeMicros() const {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

bool QtToolkit::RunProgram(std::string_view commandLine, bool wait) {
  const CommandLine parsed = ParseCommandLine(commandLine);
  if (parsed.program.isEmpty()) return false;
  return starter_(parsed.program, parsed.arguments, wait);
}

// --- Seams for the tests ---

QWidget* QtToolkit::WindowWidget(const WindowDef& window) const {
  const Window* live = FindWindow(window);
  return live != nullptr ? live->frame.data() : nullptr;
}

void QtToolkit::SetNameResolver(NameResolver resolver) { resolver_ = std::move(resolver); }

void QtToolkit::SetProgramStarter(ProgramStarter starter) { starter_ = std::move(starter); }

}  // namespace ui::qt
