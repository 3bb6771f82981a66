#include "app/gb18030.h"

#include <cstdint>
#include <iterator>

#include "app/cp936.h"
#include "app/gb18030_tables.h"

namespace app {

namespace {

using gb18030::kFourByteRuns;
using gb18030::kTwoByteExtras;
using gb18030::kUnencoded;

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kNone = 0xFFFFFFFF;

// Four-byte codes counted from 0 (81 30 81 30): those of the Basic Multilingual Plane lie below
// kOwnCodes; from there on the codes of the characters GB18030 leaves out (kUnencoded, then the
// surrogates), in a range that GB18030 does not assign; U+10000 onwards from kSupplementary.
constexpr std::uint32_t kOwnCodes = 39420;  // 84 31 A5 30
constexpr std::uint32_t kSurrogateCodes = kOwnCodes + std::size(kUnencoded);
constexpr std::uint32_t kOwnCodesEnd = kSurrogateCodes + 0x800;
constexpr std::uint32_t kSupplementary = 189000;  // 90 30 81 30
constexpr std::uint32_t kSupplementaryEnd = kSupplementary + 0x100000;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsDigit(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x39; }
bool IsLead(std::uint8_t byte) { return byte >= 0x81 && byte <= 0xFE; }
bool IsPairTrail(std::uint8_t byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// The three user-defined areas of the two-byte codes, which map to the Private Use Area in order:
// AA-AF A1-FE, F8-FE A1-FE, A1-A7 40-A0 (without 7F).
char32_t UserDefinedChar(std::uint8_t lead, std::uint8_t trail) {
  if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1)
    return 0xE000 + (lead - 0xAA) * 94 + trail - 0xA1;
  if (lead >= 0xF8 && trail >= 0xA1) return 0xE234 + (lead - 0xF8) * 94 + trail - 0xA1;
  if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0) {
    return 0xE4C6 + (lead - 0xA1) * 96 + trail - 0x40 - (trail > 0x7F ? 1 : 0);
  }
  return kNone;
}

std::uint16_t UserDefinedCode(char32_t c) {
  auto code = [](unsigned lead, unsigned trail) {
    return static_cast<std::uint16_t>(lead << 8 | trail);
  };
  if (c >= 0xE000 && c < 0xE234) return code(0xAA + (c - 0xE000) / 94, 0xA1 + (c - 0xE000) % 94);
  if (c >= 0xE234 && c < 0xE4C6) return code(0xF8 + (c - 0xE234) / 94, 0xA1 + (c - 0xE234) % 94);
  if (c >= 0xE4C6 && c < 0xE766) {
    const unsigned index = (c - 0xE4C6) % 96;
    return code(0xA1 + (c - 0xE4C6) / 96, 0x40 + index + (index >= 0x3F ? 1 : 0));
  }
  return 0;
}

char32_t DecodePair(std::uint8_t lead, std::uint8_t trail) {
  if (const char32_t c = UserDefinedChar(lead, trail); c != kNone) return c;
  const unsigned code = static_cast<unsigned>(lead) << 8 | trail;
  for (const gb18030::TwoByteRun& run : kTwoByteExtras) {
    if (code >= run.code && code < run.code + run.count) return run.first + (code - run.code);
  }
  const char32_t c = cp936::DecodePair(lead, trail);
  return c == 0 ? kNone : c;
}

// The two-byte code of c, or 0.
std::uint16_t EncodePair(char32_t c) {
  if (const std::uint16_t code = UserDefinedCode(c); code != 0) return code;
  for (const gb18030::TwoByteRun& run : kTwoByteExtras) {
    if (c >= run.first && c < run.first + run.count) {
      return static_cast<std::uint16_t>(run.code + (c - run.first));
    }
  }
  if (c > 0xFFFF) return 0;
  // Only where the platform's code page agrees with GB18030: its own private-use mappings of the
  // codes above do not count.
  const std::uint16_t code = cp936::EncodePair(c);
  return code != 0 && DecodePair(code >> 8, code & 0xFF) == c ? code : 0;
}

std::uint32_t FourByteIndex(char32_t c) {
  if (c >= 0x10000) return kSupplementary + (c - 0x10000);
  if (IsSurrogate(c)) return kSurrogateCodes + (c - 0xD800);
  for (std::uint32_t i = 0; i < std::size(kUnencoded); ++i) {
    if (kUnencoded[i] == c) return kOwnCodes + i;
  }
  for (const gb18030::FourByteRun& run : kFourByteRuns) {
    if (c >= run.first && c < run.first + run.count) return run.linear + (c - run.first);
  }
  return kNone;
}

char32_t FromFourByteIndex(std::uint32_t index) {
  if (index >= kSupplementary && index < kSupplementaryEnd) return 0x10000 + index - kSupplementary;
  if (index >= kSurrogateCodes && index < kOwnCodesEnd) return 0xD800 + index - kSurrogateCodes;
  if (index >= kOwnCodes && index < kSurrogateCodes) return kUnencoded[index - kOwnCodes];
  for (const gb18030::FourByteRun& run : kFourByteRuns) {
    if (index >= run.linear && index < run.linear + run.count)
      return run.first + index - run.linear;
  }
  return kNone;
}

void Append(Text& text, char32_t c) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
    return;
  }
  if (const std::uint16_t code = EncodePair(c); code != 0) {
    text.push_back(static_cast<char>(code >> 8));
    text.push_back(static_cast<char>(code & 0xFF));
    return;
  }
  std::uint32_t index = FourByteIndex(c);
  if (index == kNone) {
    text.push_back('?');  // beyond U+10FFFF: no Unicode source gives one
    return;
  }
  char bytes[4];
  bytes[3] = static_cast<char>(0x30 + index % 10);
  index /= 10;
  bytes[2] = static_cast<char>(0x81 + index % 126);
  index /= 126;
  bytes[1] = static_cast<char>(0x30 + index % 10);
  bytes[0] = static_cast<char>(0x81 + index / 10);
  text.append(bytes, 4);
}

struct Decoded {
  char32_t c;        // kNone for a sequence that is not GB18030
  std::size_t size;  // bytes taken
};

// The character that starts at text[at]. A lead byte takes the byte after it along when that can
// continue a character, as GBK scanning does.
Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  if (!IsLead(lead) || at + 1 >= text.size()) return {kNone, 1};
  const std::uint8_t second = byte(at + 1);
  if (IsDigit(second)) {
    if (at + 3 < text.size() && IsLead(byte(at + 2)) && IsDigit(byte(at + 3))) {
      const std::uint32_t index =
          (((lead - 0x81u) * 10 + (second - 0x30u)) * 126 + (byte(at + 2) - 0x81u)) * 10 +
          (byte(at + 3) - 0x30u);
      return {FromFourByteIndex(index), 4};
    }
    return {kNone, 2};
  }
  if (IsPairTrail(second)) return {DecodePair(lead, second), 2};
  return {kNone, 1};
}

void AppendUtf8(std::string& utf8, char32_t c) {
  if (c < 0x80) {
    utf8.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    utf8.push_back(static_cast<char>(0xC0 | c >> 6));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    utf8.push_back(static_cast<char>(0xE0 | c >> 12));
    utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    utf8.push_back(static_cast<char>(0xF0 | c >> 18));
    utf8.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The well-formed UTF-8 character at utf8[at] and its length; kNone (length 1) otherwise.
Decoded DecodeUtf8At(std::string_view utf8, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(utf8[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t size = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return {kNone, 1};
  }
  if (at + size > utf8.size()) return {kNone, 1};
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {kNone, 1};
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || IsSurrogate(c)) return {kNone, 1};
  return {c, size};
}

}  // namespace

std::u16string TextToUtf16(std::string_view text) {
  std::u16string utf16;
  utf16.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = DecodeAt(text, at);
    at += decoded.size;
    const char32_t c = decoded.c == kNone ? kReplacement : decoded.c;
    if (c < 0x10000) {
      utf16.push_back(static_cast<char16_t>(c));
    } else {
      utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return utf16;
}

Text TextFromUtf16(std::u16string_view utf16) {
  Text text;
  text.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    }
    Append(text, c);
  }
  return text;
}

std::optional<std::string> TextToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size() * 3 / 2);
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = DecodeAt(text, at);
    if (decoded.c == kNone || IsSurrogate(decoded.c)) return std::nullopt;
    AppendUtf8(utf8, decoded.c);
    at += decoded.size;
  }
  return utf8;
}

std::optional<Text> TextFromUtf8(std::string_view utf8) {
  Text text;
  text.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded decoded = DecodeUtf8At(utf8, at);
    if (decoded.c == kNone) return std::nullopt;
    Append(text, decoded.c);
    at += decoded.size;
  }
  return text;
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the W functions take UTF-16");

std::wstring TextToWide(std::string_view text) {
  const std::u16string utf16 = TextToUtf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

Text TextFromWide(std::wstring_view wide) {
  return TextFromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}
#endif

}  // namespace app
