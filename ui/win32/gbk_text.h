#pragma once

// The edge between the program's texts (GBK, and GB18030 for what GBK lacks: app/gb18030.h) and
// the UTF-16 of the W functions, the same whatever the system's ANSI code page is.

#include <string>
#include <string_view>

#include "app/gb18030.h"

namespace ui::win32 {

// A byte sequence that is not a character becomes U+FFFD; the rest of the text still converts.
inline std::wstring ToWide(std::string_view gbk) { return app::TextToWide(gbk); }

// Lossless, lone surrogates of file names included.
inline std::string ToGbk(std::wstring_view wide) { return app::TextFromWide(wide); }

}  // namespace ui::win32
