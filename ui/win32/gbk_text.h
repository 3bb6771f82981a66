#pragma once

// The edge between the program's GBK texts and the UTF-16 of the W functions. Code page 936 is
// named explicitly, so the Chinese is right whatever the system's ANSI code page is.

#include <string>
#include <string_view>

namespace ui::win32 {

// GBK bytes to UTF-16. Should the system lack code page 936, each byte becomes the character of
// the same value, so a text never silently turns empty.
std::wstring ToWide(std::string_view gbk);

// UTF-16 to GBK bytes; characters that GBK cannot hold become '?'.
std::string ToGbk(std::wstring_view wide);

}  // namespace ui::win32
