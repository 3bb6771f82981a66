#include "app/gb18030.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#ifndef _WIN32
#include <iconv.h>

#include <cstring>
#endif

namespace {

using app::TextFromUtf16;
using app::TextFromUtf8;
using app::TextToUtf16;
using app::TextToUtf8;

// The text of one character.
std::u16string Utf16Of(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  return {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
          static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
}

app::Text Encode(char32_t c) { return TextFromUtf16(Utf16Of(c)); }

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char byte : bytes) {
    hex += kDigits[static_cast<unsigned char>(byte) >> 4];
    hex += kDigits[static_cast<unsigned char>(byte) & 15];
  }
  return hex;
}

TEST(Gb18030Test, CharactersAndTheirBytes) {
  const struct {
    char32_t c;
    std::string_view bytes;
    const char* why;
  } kCases[] = {
      {U'A', "A", "ASCII stays one byte"},
      {U'\u8AA0', "\xD5\x5C", "誠: a GBK character whose second byte is \\"},
      {U'\u95A8', "\xE9\x7C", "閨: a GBK character whose second byte is |"},
      {U'\u4E2D', "\xD6\xD0", "中"},
      {U'\u20AC', "\xA2\xE3", "the euro sign takes GB18030's two bytes, not code page 936's 0x80"},
      {U'\uE000', "\xAA\xA1", "first character of the user-defined areas"},
      {U'\uE4C6', "\xA1\x40", "third user-defined area"},
      {U'\uE765', "\xA7\xA0", "its last character"},
      {U'\u2E81', "\xFE\x50", "a radical that code page 936 keeps in the Private Use Area"},
      {U'\uE815', "\x83\x36\xC9\x34", "the private character that code page 936 puts there"},
      {U'\u0080', "\x81\x30\x81\x30", "first four-byte code"},
      {U'\uD55C', "\x83\x36\x84\x33", "한: Korean"},
      {U'\uFFFF', "\x84\x31\xA4\x39", "last character of the plane"},
      {U'\U0001F600', "\x94\x39\xFC\x36", "an emoji"},
      {U'\U00020087', "\xFE\x51", "a supplementary ideograph with a two-byte code"},
      {U'\U0010FFFF', "\xE3\x32\x9A\x35", "the last character"},
      {U'\uE78D', "\x84\x31\xA5\x30", "a private character GB18030 gave away: our first own code"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Hex(Encode(c.c)), Hex(c.bytes));
    EXPECT_EQ(TextToUtf16(c.bytes), Utf16Of(c.c));
  }
}

TEST(Gb18030Test, LoneSurrogatesOfWindowsNamesSurviveTheTrip) {
  const std::u16string name = {u'a', 0xD800, u'b', 0xDFFF, 0xDC00, 0xD83D};
  const app::Text text = TextFromUtf16(name);
  EXPECT_EQ(Hex(text), Hex("a\x84\x31\xA7\x34"
                           "b\x84\x32\xF6\x31\x84\x32\x8F\x38\x84\x31\xAD\x35"));
  EXPECT_EQ(TextToUtf16(text), name);
  EXPECT_FALSE(TextToUtf8(text)) << "UTF-8 has no lone surrogates";
}

TEST(Gb18030Test, Utf8BothWays) {
  const std::string utf8 = "GUID\xE4\xB8\xBA \xF0\x9F\x98\x80 \xED\x95\x9C";  // GUID为 😀 한
  const std::optional<app::Text> text = TextFromUtf8(utf8);
  ASSERT_TRUE(text);
  EXPECT_EQ(Hex(*text), Hex("GUID\xCE\xAA \x94\x39\xFC\x36 \x83\x36\x84\x33"));
  EXPECT_EQ(TextToUtf8(*text), utf8);
}

TEST(Gb18030Test, MalformedInputIsRefusedOrReplaced) {
  const struct {
    std::string_view utf8;
    const char* why;
  } kBadUtf8[] = {
      {"\xC0\xAF", "overlong /"},      {"\xE0\x80\xAF", "overlong, three bytes"},
      {"\xED\xA0\x80", "a surrogate"}, {"\xF4\x90\x80\x80", "beyond U+10FFFF"},
      {"\xE4\xB8", "cut short"},       {"\x80", "a lone continuation byte"},
      {"\xFF", "never in UTF-8"},
  };
  for (const auto& bad : kBadUtf8) {
    SCOPED_TRACE(bad.why);
    EXPECT_FALSE(TextFromUtf8(bad.utf8));
  }

  const struct {
    std::string_view text;
    std::u16string utf16;
    const char* why;
  } kBadText[] = {
      {"\x80", u"\uFFFD", "0x80 is no character in GB18030"},
      {"a\xFF", u"a\uFFFD", "nor is 0xFF"},
      {"\xD6", u"\uFFFD", "a lead byte at the end"},
      {"\xD6\x0A", u"\uFFFD\n", "a lead byte before a line break leaves the break alone"},
      {"\x81\x30\x81", u"\uFFFD\uFFFD", "a four-byte code cut short"},
      {"\x84\x31\x82\x36\x41", u"\uFFFD\x41", "a four-byte code that GB18030 gave away"},
      {"\x84\x33\x81\x30", u"\uFFFD", "a four-byte code that nothing has"},
      {"\xE4\x32\x81\x30", u"\uFFFD", "a four-byte code beyond U+10FFFF"},
  };
  for (const auto& bad : kBadText) {
    SCOPED_TRACE(bad.why);
    EXPECT_EQ(TextToUtf16(bad.text), bad.utf16);
    EXPECT_FALSE(TextToUtf8(bad.text));
  }
}

// One number for the whole mapping, the same on every build: the bytes of every character and
// the character of every two-byte code. The Linux build checks the mapping against iconv below,
// so a Windows build with the same number agrees with iconv too.
std::uint64_t MappingDigest() {
  std::uint64_t digest = 14695981039346656037u;  // FNV-1a
  auto mix = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      digest = (digest ^ ((value >> (8 * i)) & 0xFF)) * 1099511628211u;
    }
  };
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    for (const char byte : Encode(c)) mix(static_cast<unsigned char>(byte));
  }
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      for (const char16_t unit : TextToUtf16(std::string_view(pair, 2))) mix(unit);
    }
  }
  return digest;
}

TEST(Gb18030Test, TheMappingIsTheSameOnEveryBuild) {
  EXPECT_EQ(MappingDigest(), 10487455399694794935u);
}

TEST(Gb18030Test, EveryCharacterComesBackAndScansWhole) {
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    const app::Text text = Encode(c);
    ASSERT_TRUE(text.size() == 2 || text.size() == 4) << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(TextToUtf16(text), Utf16Of(c)) << std::hex << static_cast<std::uint32_t>(c);
    // GBK scanning (a lead byte takes the next along) never cuts a character.
    ASSERT_TRUE(app::IsGbkLeadByte(static_cast<unsigned char>(text[0])));
    if (text.size() == 4) {
      ASSERT_TRUE(app::IsGbkLeadByte(static_cast<unsigned char>(text[2])));
    }
  }
}

#ifndef _WIN32
// iconv's conversion of bytes from one encoding to another; nothing when it refuses.
std::optional<std::string> Iconv(iconv_t converter, std::string_view in) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string input(in);
  char out[16];
  char* inPtr = input.data();
  char* outPtr = out;
  std::size_t inLeft = input.size();
  std::size_t outLeft = sizeof out;
  if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
      inLeft != 0) {
    return std::nullopt;
  }
  return std::string(out, sizeof out - outLeft);
}

TEST(Gb18030Test, AgreesWithIconvOnEveryCharacterAndCode) {
  iconv_t encoder = iconv_open("GB18030", "UTF-16LE");
  iconv_t decoder = iconv_open("UTF-16LE", "GB18030");
  ASSERT_NE(encoder, reinterpret_cast<iconv_t>(-1));
  ASSERT_NE(decoder, reinterpret_cast<iconv_t>(-1));
  auto asBytes = [](const std::u16string& utf16) {
    return std::string(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
  };
  int ownCodes = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::optional<std::string> expected = Iconv(encoder, asBytes(Utf16Of(c)));
    const app::Text ours = Encode(c);
    if (expected) {
      ASSERT_EQ(Hex(ours), Hex(*expected)) << std::hex << static_cast<std::uint32_t>(c);
    } else {
      ++ownCodes;  // a code of our own, which iconv must not read as anything else
      ASSERT_FALSE(Iconv(decoder, ours)) << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  EXPECT_EQ(ownCodes, 24);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::optional<std::string> expected = Iconv(decoder, std::string_view(pair, 2));
      ASSERT_TRUE(expected) << std::hex << lead << trail;
      ASSERT_EQ(asBytes(TextToUtf16(std::string_view(pair, 2))), *expected)
          << std::hex << lead << trail;
    }
  }
  iconv_close(encoder);
  iconv_close(decoder);
}
#endif

}  // namespace
