#pragma once

// The platform's code page 936 for the two-byte codes: Windows' own on Windows
// (MultiByteToWideChar), the C library's CP936 on Linux (iconv). Only the GB18030 codec
// (app/gb18030.cpp) uses it, and it trusts only the codes on which the two agree with GB18030.

#include <cstdint>

namespace app::cp936 {

// The character of the two-byte code lead, trail; 0 when the code page has none.
char32_t DecodePair(std::uint8_t lead, std::uint8_t trail);

// The two-byte code (lead byte high) of a character of the Basic Multilingual Plane; 0 when the
// code page has none or spells it in one byte.
std::uint16_t EncodePair(char32_t c);

}  // namespace app::cp936
