#pragma once

// The values that the windows share, and the steps that run once at normal shutdown.

#include <cstdint>

#include "app/text.h"

namespace app {

// Destination host of the latency probes; written only when a test is started.
extern Text testHost;
// Timer ticks since the latency window opened.
extern std::int32_t probeCount;
// UptimeMs reading of the latest probe sent.
extern std::int32_t sendTick;
// The same moment in microseconds (UptimeMicros): replies are timed against it, so that a line is
// not off by up to a millisecond from truncating both readings.
extern std::uint64_t sendMicros;

void InitSharedState();
void ReleaseSharedState();

using ExitStep = void (*)();

// Appends step to the exit steps unless it is there already.
void RegisterExitStep(ExitStep step);
// Runs every exit step once, in registration order, then empties the list.
void RunExitSteps();
// Empties the list without running anything (the fatal-error path).
void DiscardExitSteps();

}  // namespace app
