#include "app/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "app/shared_state.h"
#include "app/text.h"
#include "app/texts.h"
#include "ui/toolkit.h"

namespace app {

void FatalError(std::int32_t code, std::string_view message) {
  // Built without Join: this path also serves exhausted memory, so it keeps allocation small.
  Text text;
  if (code != 0) {
    text += texts::kFatalCodePrefix;
    text += IntegerToText(code);
    text += "\r\n";
  }
  text += message;
  ui::Toolkit& toolkit = ui::Current();
  toolkit.ShowMessage(text, ui::kMessageIconError, texts::kErrorTitle);
  DiscardExitSteps();
  toolkit.Release();
  std::fflush(nullptr);
  std::_Exit(-1);
}

}  // namespace app
