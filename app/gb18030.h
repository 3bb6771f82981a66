#pragma once

// The one rule between the program's texts and Unicode, on both builds: GB18030. It is GBK (code
// page 936) for every character GBK has, so the program's literals and every GBK name keep their
// bytes, and it spells every other character in four bytes whose second and fourth bytes are
// digits, so "\" and "|" never occur inside one and byte-wise GBK scanning stays right. Names from
// the file system (UTF-16 on Windows, UTF-8 on Linux) therefore survive the trip through the
// program's texts exactly, whatever the system's ANSI code page.
//
// The two-byte codes that code page 936 shares with GB18030 come from the platform (app/cp936.h);
// the rest is computed here. The mapping is the C library's GB18030 (checked against iconv for
// every character), and a few code points that GB18030 leaves without a code take four-byte codes
// from a range that GB18030 does not assign: the Private Use Area characters that its later
// editions gave away, and lone UTF-16 surrogates, which Windows allows in file names.

#include <optional>
#include <string>
#include <string_view>

#include "app/text.h"

namespace app {

// Text to UTF-16. A byte sequence that is not GB18030 becomes U+FFFD (a lead byte takes the byte
// after it along, as GBK scanning does); the rest still converts.
std::u16string TextToUtf16(std::string_view text);

// UTF-16 to text; lossless for every sequence of code units, lone surrogates included.
Text TextFromUtf16(std::u16string_view utf16);

// Text to UTF-8; nothing when the text is not GB18030 or holds a lone surrogate.
std::optional<std::string> TextToUtf8(std::string_view text);

// UTF-8 to text; nothing when the bytes are not well-formed UTF-8.
std::optional<Text> TextFromUtf8(std::string_view utf8);

#ifdef _WIN32
// Text to the UTF-16 of Windows' W functions and back, as TextToUtf16 and TextFromUtf16.
std::wstring TextToWide(std::string_view text);
Text TextFromWide(std::wstring_view wide);
#endif

}  // namespace app
