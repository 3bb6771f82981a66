#pragma once

// The latency window: ten probes to port 3075 of testHost, one a second, a latency line for every
// datagram that comes back, and a summary one second after the last probe.

#include <cstdint>

#include "ui/toolkit.h"

namespace latency {

inline constexpr int kProbePort = 3075;
inline constexpr int kProbesPerTest = 10;
inline constexpr int kProbePeriodMs = 1000;

extern const ui::ControlDef ProbeTimer;   // 时钟1
extern const ui::ControlDef ProbeSocket;  // 数据报1
extern const ui::ControlDef ProbeLog;     // 编辑框1
extern const ui::WindowDef LatencyWindow;

// Probes of the current test that actually left (resolved and sent).
std::int32_t ProbesSent();

void OnLatencyWindowCreated();
void OnProbeTimer();
void SendProbe();
void OnDatagramArrived();

}  // namespace latency
