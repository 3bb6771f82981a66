#include <unistd.h>

#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "app/text.h"
#include "ui/qt/gbk.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/qt_widgets.h"

namespace ui::qt {

void QtToolkit::CreateControl(Window& window, const ControlDef& def) {
  Control& control = window.controls[&def];
  control.def = &def;
  switch (def.kind) {
    case ControlKind::kList: {
      auto* list = new ListView(window.frame, def);
      list->rightClicked = [this, owner = window.def, serial = window.serial,
                            &def](bool fromKeyboard) {
        PostControlEvent(owner, serial, def, fromKeyboard ? &def : nullptr);
      };
      control.list = list;
      break;
    }
    case ControlKind::kEdit:
      control.edit = CreateEditBox(window.frame, def);
      break;
    case ControlKind::kTimer: {
      auto* timer = new QTimer(window.frame);
      timer->setObjectName(FromGbk(def.name));
      timer->setTimerType(Qt::PreciseTimer);
      // Qt never queues missed ticks, but it keeps the timer's rhythm: after a late tick the next
      // would come early. Restarting the timer at each tick keeps every tick a full period after
      // the one before, so ticks never crowd together behind a busy handler.
      const WindowDef* owner = window.def;
      const std::uint64_t serial = window.serial;
      QObject::connect(timer, &QTimer::timeout, timer, [this, owner, serial, &def, timer] {
        const Window* live = FindWindow(*owner);
        if (live == nullptr || live->serial != serial) return;
        timer->start(timer->interval());
        Dispatch(def.onEvent);
      });
      control.timer = timer;
      if (def.timerPeriodMs > 0) timer->start(def.timerPeriodMs);
      break;
    }
    case ControlKind::kDatagram:
      control.port = def.datagramPort <= 0 ? 1 : def.datagramPort;
      OpenSocket(control, control.port);
      break;
  }
}

void QtToolkit::CloseControl(Control& control) {
  if (control.timer != nullptr) control.timer->stop();
  if (control.list != nullptr) control.list->rightClicked = nullptr;
  if (control.notifier != nullptr) {
    control.notifier->setEnabled(false);
    control.notifier->deleteLater();
    control.notifier = nullptr;
  }
  if (control.socket >= 0) {
    ::close(control.socket);
    control.socket = -1;
  }
}

QWidget* QtToolkit::ControlWidget(const ControlDef& control) const {
  const Control* live = FindControl(control);
  if (live == nullptr) return nullptr;
  if (live->list != nullptr) return live->list.data();
  return live->edit.data();
}

// --- List ---

int QtToolkit::ListInsertRow(const ControlDef& list, std::string_view text) {
  Control* control = FindControl(list);
  if (control == nullptr || control->list == nullptr) return -1;
  ListView* view = control->list;
  const int row = static_cast<int>(control->cells.size());
  control->cells.emplace_back(static_cast<std::size_t>(view->columnCount()));
  control->cells.back()[0] = std::string(text);
  view->insertRow(row);
  for (int column = 0; column < view->columnCount(); ++column) {
    auto* item = new QTableWidgetItem(column == 0 ? FromGbk(text) : QString());
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    view->setItem(row, column, item);
  }
  return row;
}

void QtToolkit::ListSetCell(const ControlDef& list, int row, int column, std::string_view text) {
  Control* control = FindControl(list);
  if (control == nullptr || control->list == nullptr || row < 0 ||
      row >= static_cast<int>(control->cells.size())) {
    return;
  }
  std::vector<std::string>& cells = control->cells[static_cast<std::size_t>(row)];
  if (column < 0 || column >= static_cast<int>(cells.size())) return;
  cells[static_cast<std::size_t>(column)] = std::string(text);
  control->list->item(row, column)->setText(FromGbk(text));
}

app::Text QtToolkit::ListGetCell(const ControlDef& list, int row, int column) const {
  const Control* control = FindControl(list);
  if (control == nullptr || row < 0 || row >= static_cast<int>(control->cells.size())) return {};
  const std::vector<std::string>& cells = control->cells[static_cast<std::size_t>(row)];
  if (column < 0 || column >= static_cast<int>(cells.size())) return {};
  return cells[static_cast<std::size_t>(column)];
}

int QtToolkit::ListSelectedRow(const ControlDef& list) const {
  const Control* control = FindControl(list);
  return control != nullptr && control->list != nullptr ? control->list->SelectedRow() : -1;
}

// --- Edit box ---

void QtToolkit::EditAppend(const ControlDef& edit, std::string_view text) {
  Control* control = FindControl(edit);
  if (control == nullptr || control->edit == nullptr) return;
  control->text.append(text);
  // The widget catches up once the handlers of this turn of the event loop are done: a burst of
  // arrivals is laid out (and announced to accessibility tools) once, not line by line.
  if (control->showPending) return;
  control->showPending = true;
  QPointer<QPlainTextEdit> view = control->edit;
  const ControlDef* def = &edit;
  QTimer::singleShot(0, view, [this, def] { ShowAppended(*def); });
}

void QtToolkit::ShowAppended(const ControlDef& edit) {
  Control* control = FindControl(edit);
  if (control == nullptr || control->edit == nullptr) return;
  control->showPending = false;
  // Only the new part is converted and added, so an append costs the same however long the box
  // has grown. A character or a "\r\n" split between two appends waits for its second half.
  const std::string& all = control->text;
  std::size_t end = control->shown;
  for (std::size_t i = control->shown; i < all.size();) {
    const bool lead = app::IsGbkLeadByte(static_cast<unsigned char>(all[i]));
    const std::size_t next = i + (lead ? 2 : 1);
    if (next > all.size() || (all[i] == '\r' && next == all.size())) break;
    end = i = next;
  }
  QPlainTextEdit* view = control->edit;
  if (end > control->shown) {
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(
        DisplayText(std::string_view(all).substr(control->shown, end - control->shown)));
    control->shown = end;
  }
  view->moveCursor(QTextCursor::End);
  view->ensureCursorVisible();
}

app::Text QtToolkit::EditText(const ControlDef& edit) const {
  const Control* control = FindControl(edit);
  return control != nullptr ? control->text : app::Text();
}

// --- Timer ---

void QtToolkit::SetTimerPeriod(const ControlDef& timer, int ms) {
  Control* control = FindControl(timer);
  if (control == nullptr || control->timer == nullptr) return;
  if (ms <= 0) {
    control->timer->stop();
  } else {
    control->timer->start(ms);
  }
}

}  // namespace ui::qt
