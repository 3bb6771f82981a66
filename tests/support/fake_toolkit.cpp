#include "tests/support/fake_toolkit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace fake {

namespace {
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kHeaderHeight = 20;
constexpr int kRowHeight = 17;
constexpr int kMenuOffset = 3;
}  // namespace

FakeToolkit::FakeToolkit() = default;
FakeToolkit::~FakeToolkit() = default;

// --- Script ---

void FakeToolkit::At(std::uint64_t atMs, std::function<void()> action) {
  script_.push_back({atMs, nextOrder_++, std::move(action)});
}

void FakeToolkit::QueueMenuChoice(int index) {
  menuAnswers_.push_back({.typed = false, .index = index, .keys = {}});
}

void FakeToolkit::QueueMenuKeys(std::vector<MenuKey> keys) {
  menuAnswers_.push_back({.typed = true, .index = -1, .keys = std::move(keys)});
}

void FakeToolkit::MapHost(const std::string& name, const std::string& address,
                          std::uint32_t delayMs) {
  hosts_[name] = {address, delayMs};
}

void FakeToolkit::OccupyPort(int port) { occupiedPorts_.insert(port); }

// --- User and network actions ---

void FakeToolkit::RightClickList(const ui::ControlDef& list, int row) {
  ClickList(list, row);
  RaiseListEvent(list, false);
}

void FakeToolkit::ClickList(const ui::ControlDef& list, int row) {
  Control* control = FindControl(list);
  const ui::WindowDef* window = WindowOf(list);
  if (control == nullptr || window == nullptr || InputBlocked(*window)) return;
  control->selected = row >= 0 && row < static_cast<int>(control->rows.size()) ? row : -1;
  const ui::Rect place = control->selected >= 0 ? RowRect(list, row) : ListRect(list);
  pointer_ = {place.left + place.width / 2,
              control->selected >= 0 ? place.top + place.height / 2 : place.top + place.height - 4};
}

void FakeToolkit::PressMenuKey(const ui::WindowDef& window) {
  if (FindWindow(window) == nullptr) return;
  for (const ui::ControlDef* def : window.controls) {
    if (def->kind == ui::ControlKind::kList) {
      RaiseListEvent(*def, true);
      return;
    }
  }
}

void FakeToolkit::RaiseListEvent(const ui::ControlDef& list, bool fromKeyboard) {
  const ui::WindowDef* window = WindowOf(list);
  if (window == nullptr || InputBlocked(*window) || list.onEvent == nullptr) return;
  const ui::Handler handler = list.onEvent;
  const ui::ControlDef* keyboardList = fromKeyboard ? &list : nullptr;
  Post([this, handler, keyboardList] {
    keyboardList_ = keyboardList;  // RunEvent restores it
    handler();
  });
  DrainWhenIdle();
}

void FakeToolkit::RequestClose(const ui::WindowDef& window) {
  const Window* state = FindWindow(window);
  if (state == nullptr || !state->closeControls || InputBlocked(window)) return;
  Destroy(window);
}

void FakeToolkit::PressEsc(const ui::WindowDef& window) {
  const Window* state = FindWindow(window);
  if (state == nullptr || !state->escCloses || InputBlocked(window)) return;
  RequestClose(window);
}

void FakeToolkit::DestroyWindow(const ui::WindowDef& window) {
  if (FindWindow(window) != nullptr) Destroy(window);
}

void FakeToolkit::Deliver(int localPort, std::vector<std::uint8_t> payload) {
  if (payload.empty()) return;
  for (auto& [def, window] : windows_) {
    for (auto& [controlDef, control] : window.controls) {
      if (controlDef->kind != ui::ControlKind::kDatagram || !control.bound ||
          control.port != localPort) {
        continue;
      }
      const ui::ControlDef* target = controlDef;
      const std::uint64_t arrivedAt = now_ * 1000;
      Post([this, target, arrivedAt] {
        Control* live = FindControl(*target);
        if (live == nullptr || target->onEvent == nullptr) return;
        live->arrivalMicros = arrivedAt;
        target->onEvent();
      });
      return;
    }
  }
}

// --- Reading back ---

int FakeToolkit::BoundPort(const ui::ControlDef& control) const {
  const Control* state = FindControl(control);
  return state != nullptr && state->bound ? state->port : 0;
}

int FakeToolkit::TimerPeriod(const ui::ControlDef& timer) const {
  const Control* state = FindControl(timer);
  return state != nullptr ? state->period : 0;
}

bool FakeToolkit::CloseControls(const ui::WindowDef& window) const {
  const Window* state = FindWindow(window);
  return state != nullptr && state->closeControls;
}

bool FakeToolkit::EscCloses(const ui::WindowDef& window) const {
  const Window* state = FindWindow(window);
  return state != nullptr && state->escCloses;
}

bool FakeToolkit::IsModal(const ui::WindowDef& window) const {
  const Window* state = FindWindow(window);
  return state != nullptr && state->modal;
}

bool FakeToolkit::Shown(const ui::WindowDef& window) const {
  const Window* state = FindWindow(window);
  return state != nullptr && state->shown;
}

int FakeToolkit::ListRowCount(const ui::ControlDef& list) const {
  const Control* state = FindControl(list);
  return state != nullptr ? static_cast<int>(state->rows.size()) : 0;
}

ui::Rect FakeToolkit::ListRect(const ui::ControlDef& list) const {
  const ui::WindowDef* window = WindowOf(list);
  if (window == nullptr) return {};
  return {.left = (kScreenWidth - window->outerWidth) / 2 + list.place.left,
          .top = (kScreenHeight - window->outerHeight) / 2 + list.place.top,
          .width = list.place.width,
          .height = list.place.height};
}

ui::Rect FakeToolkit::RowRect(const ui::ControlDef& list, int row) const {
  if (row < 0 || row >= ListRowCount(list)) return {};
  const ui::Rect place = ListRect(list);
  return {.left = place.left,
          .top = place.top + kHeaderHeight + row * kRowHeight,
          .width = place.width,
          .height = kRowHeight};
}

std::string FakeToolkit::MenuCaption(const ui::WindowDef& window,
                                     const ui::MenuEntryDef& entry) const {
  const Window* state = FindWindow(window);
  if (state != nullptr) {
    const auto found = state->captions.find(&entry);
    if (found != state->captions.end()) return found->second;
  }
  return std::string(entry.caption);
}

// --- The contract ---

void FakeToolkit::Start() {}

void FakeToolkit::RunEventLoop() {
  if (windows_.empty()) return;
  quit_ = false;
  LoopUntil([this] { return quit_; });
}

void FakeToolkit::Release() {
  released_ = true;
  windows_.clear();
  posted_.clear();
  chosen_.clear();
  // The last window is gone: the running event loop ends.
  quit_ = true;
}

bool FakeToolkit::LoadWindow(const ui::WindowDef& window, const ui::WindowDef*, bool modal) {
  if (released_ || FindWindow(window) != nullptr) return false;
  Window& state = windows_[&window];
  state.closeControls = window.closeControls;
  state.escCloses = window.escCloses;
  state.modal = modal;
  state.serial = ++nextSerial_;
  for (const ui::ControlDef* def : window.controls) {
    Control& control = state.controls[def];
    if (def->kind == ui::ControlKind::kTimer && def->timerPeriodMs > 0) {
      control.period = def->timerPeriodMs;
      control.due = now_ + static_cast<std::uint64_t>(control.period);
    }
    if (def->kind == ui::ControlKind::kDatagram) {
      control.port = def->datagramPort <= 0 ? 1 : def->datagramPort;
      control.bound = occupiedPorts_.count(control.port) == 0 && !PortHeld(control.port, &control);
    }
  }
  ++windowsCreated_;
  if (window.onCreate != nullptr) RunEvent(window.onCreate);
  if (Window* created = FindWindow(window)) created->shown = true;
  if (modal) LoopUntil([this, &window] { return FindWindow(window) == nullptr; });
  return true;
}

bool FakeToolkit::WindowExists(const ui::WindowDef& window) const {
  return FindWindow(window) != nullptr;
}

void FakeToolkit::SetCloseControls(const ui::WindowDef& window, bool on) {
  if (Window* state = OpWindow(window)) state->closeControls = on;
}

void FakeToolkit::SetEscCloses(const ui::WindowDef& window, bool on) {
  if (Window* state = OpWindow(window)) state->escCloses = on;
}

void FakeToolkit::ShowMessage(std::string_view text, int flags, std::string_view title) {
  messages_.push_back({std::string(text), flags, std::string(title), now_});
  // The fatal path ends the process; this line lets a death test see what it showed.
  std::fprintf(stderr, "[message] %.*s | %.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
  if (onMessage) onMessage(messages_.size() - 1);
}

void FakeToolkit::PopupMenu(const ui::WindowDef& window, const ui::MenuEntryDef& entry) {
  if (OpWindow(window) == nullptr) return;
  Popup popup;
  std::vector<const ui::MenuEntryDef*> shown;
  for (const ui::MenuEntryDef& sub : entry.entries) {
    if (!sub.visible) continue;
    shown.push_back(&sub);
    popup.captions.push_back(MenuCaption(window, sub));
  }
  const Control* list = keyboardList_ != nullptr ? FindControl(*keyboardList_) : nullptr;
  if (list != nullptr && list->selected >= 0) {
    const ui::Rect row = RowRect(*keyboardList_, list->selected);
    popup.at = {row.left, row.top + row.height};
  } else if (list != nullptr) {
    const ui::Rect place = ListRect(*keyboardList_);
    popup.at = {place.left, place.top};
  } else {
    popup.at = {pointer_.x + kMenuOffset, pointer_.y + kMenuOffset};
  }
  if (!menuAnswers_.empty()) {
    popup.chosen = Chosen(menuAnswers_.front(), static_cast<int>(shown.size()));
    menuAnswers_.pop_front();
  }
  if (popup.chosen >= static_cast<int>(shown.size())) popup.chosen = -1;
  if (popup.chosen >= 0 && shown[popup.chosen]->handler != nullptr) {
    const ui::Handler handler = shown[popup.chosen]->handler;
    // It runs once the handler that called PopupMenu has returned, even if that one still waits.
    if (eventDepth_ == 0) {
      Post([handler] { handler(); });
    } else {
      chosen_.emplace_back(eventDepth_, handler);
    }
  }
  popups_.push_back(std::move(popup));
}

void FakeToolkit::SetMenuCaption(const ui::WindowDef& window, const ui::MenuEntryDef& entry,
                                 std::string_view caption) {
  if (Window* state = OpWindow(window)) state->captions[&entry] = std::string(caption);
}

int FakeToolkit::ListInsertRow(const ui::ControlDef& list, std::string_view text) {
  Control* control = OpControl(list);
  if (control == nullptr) return -1;
  std::vector<std::string> row(std::max<std::size_t>(list.columns.size(), 1));
  row[0] = std::string(text);
  control->rows.push_back(std::move(row));
  return static_cast<int>(control->rows.size()) - 1;
}

void FakeToolkit::ListSetCell(const ui::ControlDef& list, int row, int column,
                              std::string_view text) {
  Control* control = OpControl(list);
  if (control == nullptr || row < 0 || row >= static_cast<int>(control->rows.size())) return;
  std::vector<std::string>& cells = control->rows[row];
  if (column < 0 || column >= static_cast<int>(cells.size())) return;
  cells[column] = std::string(text);
}

app::Text FakeToolkit::ListGetCell(const ui::ControlDef& list, int row, int column) const {
  const Control* control = OpControl(list);
  if (control == nullptr || row < 0 || row >= static_cast<int>(control->rows.size())) return {};
  const std::vector<std::string>& cells = control->rows[row];
  if (column < 0 || column >= static_cast<int>(cells.size())) return {};
  return cells[column];
}

int FakeToolkit::ListSelectedRow(const ui::ControlDef& list) const {
  const Control* control = OpControl(list);
  return control != nullptr ? control->selected : -1;
}

void FakeToolkit::EditAppend(const ui::ControlDef& edit, std::string_view text) {
  if (Control* control = OpControl(edit)) control->text.append(text);
}

app::Text FakeToolkit::EditText(const ui::ControlDef& edit) const {
  const Control* control = OpControl(edit);
  return control != nullptr ? control->text : app::Text();
}

void FakeToolkit::SetTimerPeriod(const ui::ControlDef& timer, int ms) {
  Control* control = OpControl(timer);
  if (control == nullptr) return;
  control->period = ms > 0 ? ms : 0;
  control->due = now_ + static_cast<std::uint64_t>(control->period);
}

void FakeToolkit::SetDatagramPort(const ui::ControlDef& control, int port) {
  Control* state = OpControl(control);
  if (state == nullptr) return;
  const int wanted = port <= 0 ? 1 : port;
  if (wanted == state->port) return;
  state->port = wanted;
  state->bound = occupiedPorts_.count(wanted) == 0 && !PortHeld(wanted, state);
}

app::Text FakeToolkit::ResolveHost(std::string_view host) {
  if (host.empty()) return {};
  const std::string name(host);
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) == 1) return name;
  const auto found = hosts_.find(name);
  if (found == hosts_.end()) return {};
  now_ += found->second.second;
  return found->second.first;
}

bool FakeToolkit::SendDatagram(const ui::ControlDef& control, std::string_view host, int port,
                               const app::ByteString& payload) {
  const Control* state = OpControl(control);
  if (state == nullptr || !state->bound) return false;
  const app::Text address = ResolveHost(host);
  if (address.empty()) return false;
  if (payload.Empty()) return true;
  sent_.push_back({now_, state->port, address, port, payload.Bytes()});
  if (onSend) onSend(sent_.back());
  return true;
}

void FakeToolkit::DelayWithEvents(int ms) {
  if (ms <= 0) return;
  const std::uint64_t until = now_ + static_cast<std::uint64_t>(ms);
  ++loopDepth_;
  while (RunOneEvent(until)) {
  }
  --loopDepth_;
  now_ = std::max(now_, until);
}

std::uint64_t FakeToolkit::ArrivalMicros(const ui::ControlDef& control) const {
  const Control* state = OpControl(control);
  return state != nullptr ? state->arrivalMicros : 0;
}

bool FakeToolkit::RunProgram(std::string_view commandLine, bool) {
  programsRun_.emplace_back(commandLine);
  return programStarts;
}

// --- Inner working ---

FakeToolkit::Window* FakeToolkit::OpWindow(const ui::WindowDef& window) {
  Window* found = FindWindow(window);
  if (found == nullptr) ++strayCalls_;
  return found;
}

const FakeToolkit::Window* FakeToolkit::OpWindow(const ui::WindowDef& window) const {
  const Window* found = FindWindow(window);
  if (found == nullptr) ++strayCalls_;
  return found;
}

FakeToolkit::Control* FakeToolkit::OpControl(const ui::ControlDef& control) {
  Control* found = FindControl(control);
  if (found == nullptr) ++strayCalls_;
  return found;
}

const FakeToolkit::Control* FakeToolkit::OpControl(const ui::ControlDef& control) const {
  const Control* found = FindControl(control);
  if (found == nullptr) ++strayCalls_;
  return found;
}

FakeToolkit::Window* FakeToolkit::FindWindow(const ui::WindowDef& window) {
  const auto found = windows_.find(&window);
  return found != windows_.end() ? &found->second : nullptr;
}

const FakeToolkit::Window* FakeToolkit::FindWindow(const ui::WindowDef& window) const {
  const auto found = windows_.find(&window);
  return found != windows_.end() ? &found->second : nullptr;
}

FakeToolkit::Control* FakeToolkit::FindControl(const ui::ControlDef& control) {
  for (auto& [def, window] : windows_) {
    const auto found = window.controls.find(&control);
    if (found != window.controls.end()) return &found->second;
  }
  return nullptr;
}

const FakeToolkit::Control* FakeToolkit::FindControl(const ui::ControlDef& control) const {
  for (const auto& [def, window] : windows_) {
    const auto found = window.controls.find(&control);
    if (found != window.controls.end()) return &found->second;
  }
  return nullptr;
}

bool FakeToolkit::PortHeld(int port, const Control* except) const {
  for (const auto& [def, window] : windows_) {
    for (const auto& [controlDef, control] : window.controls) {
      if (&control != except && controlDef->kind == ui::ControlKind::kDatagram && control.bound &&
          control.port == port) {
        return true;
      }
    }
  }
  return false;
}

int FakeToolkit::Chosen(const MenuAnswer& answer, int count) {
  if (!answer.typed) return answer.index;
  int highlighted = -1;
  for (const MenuKey key : answer.keys) {
    if (count == 0) return -1;
    switch (key) {
      case MenuKey::kDown:
        highlighted = (highlighted + 1) % count;
        break;
      case MenuKey::kUp:
        highlighted = highlighted <= 0 ? count - 1 : highlighted - 1;
        break;
      case MenuKey::kEnter:
        return highlighted;
      case MenuKey::kEsc:
        return -1;
    }
  }
  return -1;  // the keys ran out with the menu still open: the user dismissed it
}

const ui::WindowDef* FakeToolkit::WindowOf(const ui::ControlDef& control) const {
  for (const auto& [def, window] : windows_) {
    if (window.controls.count(&control) != 0) return def;
  }
  return nullptr;
}

bool FakeToolkit::InputBlocked(const ui::WindowDef& window) const {
  const Window* state = FindWindow(window);
  if (state == nullptr) return true;
  for (const auto& [def, other] : windows_) {
    if (other.modal && other.serial > state->serial) return true;
  }
  return false;
}

void FakeToolkit::Destroy(const ui::WindowDef& window) {
  windows_.erase(&window);
  if (windows_.empty()) quit_ = true;
}

void FakeToolkit::Post(std::function<void()> event) { posted_.push_back(std::move(event)); }

void FakeToolkit::DrainWhenIdle() {
  if (loopDepth_ > 0) return;
  ++loopDepth_;
  while (!posted_.empty()) {
    std::function<void()> event = std::move(posted_.front());
    posted_.pop_front();
    RunEvent(event);
  }
  --loopDepth_;
}

bool FakeToolkit::RunOneEvent(std::uint64_t limitMs) {
  if (!posted_.empty()) {
    std::function<void()> event = std::move(posted_.front());
    posted_.pop_front();
    RunEvent(event);
    return true;
  }
  // The earliest of the scripted actions and the running timers.
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  const Scripted* scripted = nullptr;
  for (const Scripted& entry : script_) {
    if (entry.atMs < best ||
        (scripted != nullptr && entry.atMs == best && entry.order < scripted->order)) {
      best = entry.atMs;
      scripted = &entry;
    }
  }
  const ui::ControlDef* timer = nullptr;
  for (auto& [def, window] : windows_) {
    for (auto& [controlDef, control] : window.controls) {
      if (controlDef->kind == ui::ControlKind::kTimer && control.period > 0 && control.due < best) {
        best = control.due;
        timer = controlDef;
        scripted = nullptr;
      }
    }
  }
  if ((scripted == nullptr && timer == nullptr) || best > limitMs) return false;
  now_ = std::max(now_, best);
  if (timer != nullptr) {
    Control* control = FindControl(*timer);
    control->due = now_ + static_cast<std::uint64_t>(control->period);
    if (timer->onEvent != nullptr) RunEvent(timer->onEvent);
    return true;
  }
  const auto position = script_.begin() + (scripted - script_.data());
  std::function<void()> action = std::move(position->action);
  script_.erase(position);
  RunEvent(action);
  return true;
}

void FakeToolkit::RunEvent(const std::function<void()>& event) {
  const ui::ControlDef* outer = keyboardList_;
  keyboardList_ = nullptr;
  ++eventDepth_;
  event();
  --eventDepth_;
  keyboardList_ = outer;
  for (auto it = chosen_.begin(); it != chosen_.end();) {
    if (it->first > eventDepth_) {
      const ui::Handler handler = it->second;
      Post([handler] { handler(); });
      it = chosen_.erase(it);
    } else {
      ++it;
    }
  }
}

void FakeToolkit::LoopUntil(const std::function<bool()>& done) {
  ++loopDepth_;
  while (!done()) {
    if (!RunOneEvent(std::numeric_limits<std::uint64_t>::max())) {
      --loopDepth_;
      throw FakeStall("event loop waits for nothing: a window was never closed");
    }
  }
  --loopDepth_;
}

}  // namespace fake
