#pragma once

// GBK (code page 936) to Unicode and back, for the edge between the program's texts and Qt.

#include <QString>
#include <string>
#include <string_view>

namespace ui::qt {

// A byte that is not valid GBK becomes U+FFFD; the rest of the text still converts.
QString FromGbk(std::string_view bytes);

// A character that GBK cannot hold becomes "?".
std::string ToGbk(const QString& text);

// FromGbk for showing: the "\r\n" line breaks of the program's texts become "\n".
QString DisplayText(std::string_view bytes);

}  // namespace ui::qt
