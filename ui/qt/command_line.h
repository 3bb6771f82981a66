#pragma once

// Windows-style command lines for the Linux program.

#include <QString>
#include <QStringList>
#include <string_view>

namespace ui::qt {

struct CommandLine {
  QString program;  // empty when the line holds nothing
  QStringList arguments;
};

// Splits a GBK command line at white space outside double quotes; the quotes only group and are
// dropped. "explorer.exe" (in any case, with or without a folder) becomes the desktop's opener,
// xdg-open, which Linux has in its place.
CommandLine ParseCommandLine(std::string_view line);

}  // namespace ui::qt
