#pragma once

// The edge between the program's texts (GBK, and GB18030 for what GBK lacks: app/gb18030.h) and
// Qt's Unicode strings.

#include <QString>
#include <string>
#include <string_view>

namespace ui::qt {

// A byte sequence that is not a character becomes U+FFFD; the rest of the text still converts.
QString FromGbk(std::string_view bytes);

// Lossless: every character has a form in the program's texts.
std::string ToGbk(const QString& text);

// FromGbk for showing: the "\r\n" line breaks of the program's texts become "\n".
QString DisplayText(std::string_view bytes);

}  // namespace ui::qt
