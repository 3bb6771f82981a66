#include "app/shared_state.h"

#include <algorithm>
#include <vector>

namespace app {

Text testHost;
std::int32_t probeCount = 0;
std::int32_t sendTick = 0;
std::uint64_t sendMicros = 0;

namespace {
std::vector<ExitStep>& ExitSteps() {
  static std::vector<ExitStep> steps;
  return steps;
}
}  // namespace

void InitSharedState() {
  // All three start empty or zero; the step keeps its place in the start-up order.
}

void ReleaseSharedState() { Text().swap(testHost); }

void RegisterExitStep(ExitStep step) {
  std::vector<ExitStep>& steps = ExitSteps();
  if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
}

void RunExitSteps() {
  std::vector<ExitStep> steps;
  steps.swap(ExitSteps());
  for (ExitStep step : steps) step();
}

void DiscardExitSteps() { ExitSteps().clear(); }

}  // namespace app
