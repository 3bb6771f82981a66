#pragma once

#include "latency/latency_window.h"
#include "ui/toolkit.h"

namespace tests {

// The latency window's box and outer size, without its timer and socket, for the display tests of
// both toolkits. Made on first use: the latency window's definition lives in another file, so it
// may not be there yet at static initialisation.
inline const ui::WindowDef& LatencyBoxWindow() {
  static const ui::WindowDef window{
      .title = "latency box",
      .outerWidth = latency::LatencyWindow.outerWidth,
      .outerHeight = latency::LatencyWindow.outerHeight,
      .controls = {&latency::ProbeLog},
  };
  return window;
}

}  // namespace tests
