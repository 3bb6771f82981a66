#include "latency/probe_codec.h"

#include <cmath>
#include <limits>

namespace latency {
namespace {

constexpr std::string_view kDigitAlphabet = "0123456789ABCDEF";

// Truncation toward zero to 64 bits as the x86 conversion does it: a value out of range (or not a
// number) becomes the "integer indefinite" 0x8000000000000000.
std::int64_t TruncateTo64(double value) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(value > -kLimit && value < kLimit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Full-width digits, signs and space of GBK (A3 B0-B9, A3 AB, A3 AD, A1 A1) as their ASCII forms;
// every other double-byte character stays a unit that is neither digit, sign nor space.
std::string NarrowFullWidth(std::string_view text) {
  std::string narrow;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!app::IsGbkLeadByte(byte) || i + 1 >= text.size()) {
      narrow += static_cast<char>(byte);
      continue;
    }
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    ++i;
    if (byte == 0xA3 && ((trail >= 0xB0 && trail <= 0xB9) || trail == 0xAB || trail == 0xAD)) {
      narrow += static_cast<char>(trail - 0x80);
    } else if (byte == 0xA1 && trail == 0xA1) {
      narrow += ' ';
    } else {
      narrow += '\x01';  // stops the number
    }
  }
  return narrow;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::int32_t TextToInteger(std::string_view text) {
  const std::string narrow = NarrowFullWidth(text);
  std::size_t i = 0;
  while (i < narrow.size() && IsSpace(narrow[i])) ++i;
  bool negative = false;
  if (i < narrow.size() && (narrow[i] == '+' || narrow[i] == '-')) negative = narrow[i++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t magnitude = 0;
  for (; i < narrow.size() && narrow[i] >= '0' && narrow[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (narrow[i] - '0');
    if (magnitude > kMax + 1) magnitude = kMax + 1;  // past every limit already; stop growing
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(value);
}

std::int32_t DigitsToInteger(const app::Text& digits, std::int32_t base) {
  const app::Text upper = app::UpperAscii(digits);
  std::int32_t result = 0;
  for (char byte : upper) {
    const std::size_t found = kDigitAlphabet.find(byte);
    const int position = found == std::string_view::npos ? -1 : static_cast<int>(found) + 1;
    const double step = static_cast<double>(result) * base + position - 1;
    result = static_cast<std::int32_t>(static_cast<std::uint32_t>(TruncateTo64(step)));
  }
  return result;
}

app::ByteString HexTextToBytes(app::Text& text, bool braceList) {
  app::ByteString bytes;
  if (braceList) {
    const std::string_view inner =
        text.size() < 3 ? std::string_view() : std::string_view(text).substr(1, text.size() - 2);
    const app::TextArray pieces = app::SplitText(inner, ",");
    for (std::int32_t i = 1; i <= pieces.Count(); ++i) {
      bytes.Append(static_cast<std::uint8_t>(TextToInteger(pieces.At(i))));
    }
    return bytes;
  }
  if (std::fabs(std::fmod(static_cast<double>(text.size()), 2.0)) > 1e-7) {
    text = app::Join({"0", text});
  }
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.Append(static_cast<std::uint8_t>(DigitsToInteger(text.substr(i, 2), 16)));
  }
  return bytes;
}

}  // namespace latency
