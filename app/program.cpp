#include "app/program.h"

#include <new>

#include "app/fatal.h"
#include "app/shared_state.h"
#include "app/texts.h"
#include "regions/main_window.h"
#include "ui/toolkit.h"

namespace app {
namespace {
void OnOutOfMemory() { FatalError(0, texts::kFatalOutOfMemory); }
}  // namespace

int ProgramMain() {
  std::set_new_handler(OnOutOfMemory);
  ui::Toolkit& toolkit = ui::Current();
  toolkit.Start();
  InitSharedState();
  RegisterExitStep(ReleaseSharedState);
  if (!toolkit.LoadWindow(regions::MainWindow, nullptr, false)) {
    FatalError(0, texts::kFatalNoMainWindow);
  }
  toolkit.RunEventLoop();
  return 0;
}

int FinishProgram(int status) {
  RunExitSteps();
  ui::Current().Release();
  return status;
}

}  // namespace app
