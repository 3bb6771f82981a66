#pragma once

#include <string>
#include <utility>

#include "app/text.h"

namespace settings {

// The value to write into a settings file, which may depend on the section it goes to: when a line
// of that section (comments included) contains marker, ignoring ASCII case, markedValue is
// written; otherwise value. Without a marker it is value alone, so a plain text converts.
struct IniValue {
  IniValue(const char* text) : value(text) {}
  IniValue(app::Text text) : value(std::move(text)) {}
  IniValue(app::Text text, std::string marker, app::Text markedText)
      : value(std::move(text)), marker(std::move(marker)), markedValue(std::move(markedText)) {}

  app::Text value;
  std::string marker;  // empty: value is always the one written
  app::Text markedValue;
};

}  // namespace settings
