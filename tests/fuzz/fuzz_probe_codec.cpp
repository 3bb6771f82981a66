// HexTextToBytes in both modes and DigitsToInteger with any base.
//
// Input: four bytes of base (little-endian, signed), then the text.
// Properties:
// - hex mode gives ceil(n / 2) bytes, and the caller's text is padded with "0" exactly when its
//   length n is odd; a pair of hexadecimal digits gives the byte it spells;
// - brace-list mode leaves the text as it was and gives one byte per piece of the inner text split
//   at ","; a piece of plain decimal digits gives the low 8 bits of its number;
// - DigitsToInteger of hexadecimal digits is the positional number in the base modulo 2^32 (while
//   the base is small enough for every step to be exact in double precision);
// - nothing crashes, and no undefined behaviour, whatever the base.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/text.h"
#include "latency/probe_codec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The value of an ASCII hexadecimal digit of either case, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool AllHexDigits(std::string_view text) {
  for (char c : text) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

void CheckHexMode(const std::string& original) {
  app::Text text = original;
  const app::ByteString bytes = latency::HexTextToBytes(text, false);
  const bool odd = original.size() % 2 == 1;
  FUZZ_CHECK(bytes.Size() == (original.size() + 1) / 2);
  FUZZ_CHECK(text == (odd ? "0" + original : original));
  for (std::size_t i = 0; i < bytes.Size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high >= 0 && low >= 0) FUZZ_CHECK(bytes.Data()[i] == high * 16 + low);
  }
}

void CheckBraceMode(const std::string& original) {
  app::Text text = original;
  const app::ByteString bytes = latency::HexTextToBytes(text, true);
  FUZZ_CHECK(text == original);
  const std::string_view inner = original.size() < 3
                                     ? std::string_view()
                                     : std::string_view(original).substr(1, original.size() - 2);
  const app::TextArray pieces = app::SplitText(inner, ",");
  FUZZ_CHECK(bytes.Size() == static_cast<std::size_t>(pieces.Count()));
  for (std::int32_t i = 1; i <= pieces.Count(); ++i) {
    const app::Text& piece = pieces.At(i);
    if (piece.empty() || piece.size() > 9) continue;
    std::uint32_t number = 0;
    bool decimal = true;
    for (char c : piece) {
      if (c < '0' || c > '9') {
        decimal = false;
        break;
      }
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (decimal) FUZZ_CHECK(bytes.Data()[i - 1] == (number & 0xFF));
  }
}

void CheckDigits(const std::string& digits, std::int32_t base) {
  const std::int32_t value = latency::DigitsToInteger(digits, base);
  if (digits.empty()) FUZZ_CHECK(value == 0);
  if (!AllHexDigits(digits)) return;
  // |result| <= 2^31 and |base| <= 2^20 keep result * base + digit below 2^53: every step exact.
  constexpr std::int32_t kExactBase = 1 << 20;
  for (const std::int32_t b : {base, std::int32_t{16}, std::int32_t{10}}) {
    if (b < -kExactBase || b > kExactBase) continue;
    std::uint32_t expected = 0;
    for (char c : digits) {
      expected = expected * static_cast<std::uint32_t>(b) + static_cast<std::uint32_t>(HexValue(c));
    }
    FUZZ_CHECK(static_cast<std::uint32_t>(latency::DigitsToInteger(digits, b)) == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallAbortingToolkit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t rawBase = 0;
  std::size_t at = 0;
  for (; at < 4 && at < size; ++at) rawBase |= static_cast<std::uint32_t>(data[at]) << (8 * at);
  const auto base = static_cast<std::int32_t>(rawBase);
  const std::string text(reinterpret_cast<const char*>(data) + at, size - at);

  CheckHexMode(text);
  CheckBraceMode(text);
  CheckDigits(text, base);
  return 0;
}
