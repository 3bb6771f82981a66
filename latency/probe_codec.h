#pragma once

// Turns a text that describes bytes into a ByteString. Every input gives a result; nothing fails.

#include <cstdint>
#include <string_view>

#include "app/text.h"

namespace latency {

// The probe's description: 16 bytes, the group FF FF 01 02 03 04 00 00 twice.
inline constexpr std::string_view probeText = "FFFF010203040000FFFF010203040000";

// Hex mode (braceList false): pairs of hexadecimal digits, one byte each. A text of odd length is
// first padded with a leading "0", and the padded text is written back into text.
// Brace-list mode (braceList true): the text without its first and last byte is a comma-separated
// list of decimal numbers, one byte (the low 8 bits) each; text is left as it was.
app::ByteString HexTextToBytes(app::Text& text, bool braceList);

// Reads digits of the alphabet "0123456789ABCDEF" (either case) in the given base, most
// significant first. A byte outside the alphabet counts as -2; digits are not compared with the
// base. Each step is computed in double precision, truncated toward zero to 64 bits, and its low
// 32 bits kept.
std::int32_t DigitsToInteger(const app::Text& digits, std::int32_t base);

// The system's reading of a decimal number: full-width digits and signs count as ASCII, leading
// white space is skipped, one sign, digits up to the first non-digit (none gives 0), and a value
// beyond the 32-bit range clamped to its nearest limit.
std::int32_t TextToInteger(std::string_view text);

}  // namespace latency
