#include "tests/contract/contract_fixture.h"

namespace contract {

Record record;
Driver* driver = nullptr;

namespace {
const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::kFake:
      return "Fake";
    case Kind::kQt:
      return "Qt";
    case Kind::kWin32:
      return "Win32";
  }
  return "?";
}
}  // namespace

std::string ToolkitName(const ::testing::TestParamInfo<Kind>& info) { return NameOf(info.param); }

void PrintTo(Kind kind, std::ostream* out) { *out << NameOf(kind); }

std::unique_ptr<Driver> MakeDriver(Kind kind) {
#ifdef _WIN32
  return kind == Kind::kWin32 ? MakeWin32Driver() : MakeFakeDriver();
#else
  return kind == Kind::kQt ? MakeQtDriver() : MakeFakeDriver();
#endif
}

// --- Handlers ---

namespace {

void OnMainCreated() {
  record.events.push_back("create");
  record.existsAtCreate = Toolkit().WindowExists(Main);
  record.shownAtCreate = driver->IsShown(Main);
}

void OnList() {
  ++record.listEvents;
  record.events.push_back("list");
  if (record.onList) record.onList();
}

void OnTick() {
  ++record.ticks;
  record.tickTimes.push_back(Toolkit().UptimeMs());
  if (record.onTick) record.onTick();
}

void OnDialogTick() { ++record.dialogTicks; }
void OnDatagram() {
  ++record.datagrams;
  record.arrivalMicros = Toolkit().ArrivalMicros(Socket);
  record.handledMicros = Toolkit().UptimeMicros();
  record.arrivals.push_back(record.arrivalMicros);
  if (record.onDatagram) record.onDatagram();
}
void OnOne() { record.events.push_back("one"); }
void OnHidden() { record.events.push_back("hidden"); }
void OnThree() { record.events.push_back("three"); }

}  // namespace

// --- Definitions ---

const ui::ControlDef List{
    .kind = ui::ControlKind::kList,
    .name = "list1",
    .place = {.left = 8, .top = 8, .width = 216, .height = 160},
    .columns = {{"code", 100}, {"place", 100}, {"host", 0}},
    .onEvent = OnList,
};

const ui::ControlDef Edit{
    .kind = ui::ControlKind::kEdit,
    .name = "edit1",
    .place = {.left = 8, .top = 176, .width = 216, .height = 60},
};

const ui::ControlDef Timer{
    .kind = ui::ControlKind::kTimer,
    .name = "timer1",
    .onEvent = OnTick,
};

const ui::MenuEntryDef Menu{
    .caption = "menu",
    .entries = {{.caption = "One", .handler = OnOne},
                {.caption = "Hidden", .handler = OnHidden, .visible = false},
                {.caption = "Three", .handler = OnThree}},
    .visible = false,
};

const ui::MenuEntryDef& FirstEntry() { return Menu.entries[0]; }

const ui::WindowDef Main{
    .title = "Main",
    .outerWidth = 248,
    .outerHeight = 278,
    .closeControls = true,
    .escCloses = true,
    .backgroundDragMoves = true,
    .onCreate = OnMainCreated,
    .controls = {&List, &Edit, &Timer},
    .menu = &Menu,
};

const ui::WindowDef Plain{.title = "Plain", .outerWidth = 200, .outerHeight = 120};

const ui::WindowDef Locked{.title = "Locked",
                           .outerWidth = 200,
                           .outerHeight = 120,
                           .closeControls = false,
                           .escCloses = true};

const ui::ControlDef DialogTimer{.kind = ui::ControlKind::kTimer,
                                 .name = "timer2",
                                 .timerPeriodMs = 10,
                                 .onEvent = OnDialogTick};

const ui::WindowDef Dialog{
    .title = "Dialog", .outerWidth = 200, .outerHeight = 120, .controls = {&DialogTimer}};

const ui::ControlDef Socket{
    .kind = ui::ControlKind::kDatagram, .name = "socket1", .onEvent = OnDatagram};

const ui::WindowDef Net{
    .title = "Net", .outerWidth = 200, .outerHeight = 120, .controls = {&Socket}};

const ui::ControlDef OtherSocket{
    .kind = ui::ControlKind::kDatagram, .name = "socket2", .datagramPort = kHeldPort};

const ui::WindowDef OtherNet{
    .title = "OtherNet", .outerWidth = 200, .outerHeight = 120, .controls = {&OtherSocket}};

const ui::ControlDef FastTimer{
    .kind = ui::ControlKind::kTimer, .name = "timer3", .timerPeriodMs = 20, .onEvent = OnTick};

const ui::WindowDef Ticker{
    .title = "Ticker", .outerWidth = 200, .outerHeight = 120, .controls = {&FastTimer}};

}  // namespace contract
