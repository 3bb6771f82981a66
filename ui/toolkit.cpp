#include "ui/toolkit.h"

#include <cstdlib>

namespace ui {
namespace {
Toolkit* installed = nullptr;
}  // namespace

Toolkit& Current() {
  if (installed == nullptr) {
    // Nothing can be shown without a toolkit; this is a programming error caught in tests.
    std::abort();
  }
  return *installed;
}

void Install(Toolkit* toolkit) { installed = toolkit; }

}  // namespace ui
