#include "latency/latency_window.h"

#include "app/shared_state.h"
#include "app/texts.h"
#include "latency/probe_codec.h"
#include "regions/main_window.h"

namespace latency {

namespace texts = app::texts;

const ui::ControlDef ProbeTimer{
    .kind = ui::ControlKind::kTimer,
    .name = texts::kTimerName,
    .timerPeriodMs = kProbePeriodMs,
    .onEvent = OnProbeTimer,
};

const ui::ControlDef ProbeSocket{
    .kind = ui::ControlKind::kDatagram,
    .name = texts::kDatagramName,
    .datagramPort = ui::kDefaultDatagramPort,
    .onEvent = OnDatagramArrived,
};

const ui::ControlDef ProbeLog{
    .kind = ui::ControlKind::kEdit,
    .name = texts::kEditName,
    .place = {.left = 8, .top = 8, .width = 272, .height = 208},
};

const ui::WindowDef LatencyWindow{
    .title = texts::kLatencyWindowTitle,
    .outerWidth = 303,
    .outerHeight = 263,
    .closeControls = true,
    .escCloses = false,
    .onCreate = OnLatencyWindowCreated,
    .controls = {&ProbeTimer, &ProbeSocket, &ProbeLog},
};

namespace {
std::int32_t probesSent = 0;
}  // namespace

std::int32_t ProbesSent() { return probesSent; }

void OnLatencyWindowCreated() {
  app::probeCount = 0;
  probesSent = 0;
}

void OnProbeTimer() {
  ui::Toolkit& toolkit = ui::Current();
  ++app::probeCount;
  if (app::probeCount < kProbesPerTest) {
    SendProbe();
    return;
  }
  toolkit.SetTimerPeriod(ProbeTimer, 0);
  SendProbe();
  toolkit.DelayWithEvents(kProbePeriodMs);
  // The user may have closed the window by other means during the wait: leave it alone then.
  if (!toolkit.WindowExists(LatencyWindow)) return;
  const std::int32_t replies = app::SplitText(toolkit.EditText(ProbeLog), "\r\n").Count();
  toolkit.EditAppend(ProbeLog, app::Join({texts::kSummaryHead, app::IntegerToText(probesSent),
                                          texts::kSummaryMiddle, app::IntegerToText(replies),
                                          texts::kSummaryTail}));
  toolkit.SetCloseControls(LatencyWindow, true);
  toolkit.SetEscCloses(LatencyWindow, true);
}

void SendProbe() {
  ui::Toolkit& toolkit = ui::Current();
  toolkit.SetCloseControls(LatencyWindow, false);
  toolkit.SetDatagramPort(ProbeSocket, kProbePort);
  app::Text description(probeText);
  const app::ByteString payload = HexTextToBytes(description, false);
  // Resolve first, so that the time taken by the resolver never counts as latency. An empty host
  // resolves to nothing: the probe is not sent (never broadcast) and not counted.
  const app::Text address = toolkit.ResolveHost(app::testHost);
  if (address.empty()) return;
  const std::uint64_t now = toolkit.UptimeMicros();
  if (toolkit.SendDatagram(ProbeSocket, address, kProbePort, payload)) {
    app::sendMicros = now;
    app::sendTick = static_cast<std::int32_t>(static_cast<std::uint32_t>(now / 1000));
    ++probesSent;
  }
}

void OnDatagramArrived() {
  ui::Toolkit& toolkit = ui::Current();
  const int row = toolkit.ListSelectedRow(regions::RegionList);
  const app::Text location =
      toolkit.ListGetCell(regions::RegionList, row, regions::kLocationColumn);
  // From the moment the datagram reached the machine, not from when its event came round; in a
  // 64-bit microsecond clock, so no wrap of the millisecond counter can distort it. A reply that
  // arrived just before the latest probe left (it is timed against that one) shows 0.
  const std::uint64_t arrived = toolkit.ArrivalMicros(ProbeSocket);
  const std::uint64_t elapsedMicros = arrived > app::sendMicros ? arrived - app::sendMicros : 0;
  const auto elapsed = static_cast<std::int64_t>((elapsedMicros + 500) / 1000);
  toolkit.EditAppend(ProbeLog,
                     app::Join({texts::kLatencyLineHead, location, texts::kLatencyLineMiddle,
                                app::IntegerToText(elapsed), "\r\n"}));
}

}  // namespace latency
