#include "latency/probe_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ProbeCodecTest, ProbeTextGivesTheSixteenByteProbe) {
  app::Text text(latency::probeText);
  EXPECT_EQ(latency::HexTextToBytes(text, false).Bytes(),
            (Bytes{0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x02, 0x03,
                   0x04, 0x00, 0x00}));
  EXPECT_EQ(text, latency::probeText);
}

TEST(ProbeCodecTest, HexMode) {
  struct Case {
    std::string text;
    Bytes bytes;
    std::string textAfter;  // odd lengths are padded in the caller's text
  };
  const Case cases[] = {
      {"abc", {0x0A, 0xBC}, "0abc"},
      {"F", {0x0F}, "0F"},
      {"", {}, ""},
      {"ff", {0xFF}, "ff"},
      {"FF", {0xFF}, "FF"},
      {"aBcD", {0xAB, 0xCD}, "aBcD"},
      {"G1", {0xE1}, "G1"},              // (-2) * 16 + 1 = -31
      {"zz", {0xDE}, "zz"},              // (-2) * 16 - 2 = -34
      {"0g", {0xFE}, "0g"},              // 0 * 16 - 2
      {"\xB0\xA1", {0xDE}, "\xB0\xA1"},  // 啊: both bytes outside the alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    app::Text text = c.text;
    EXPECT_EQ(latency::HexTextToBytes(text, false).Bytes(), c.bytes);
    EXPECT_EQ(text, c.textAfter);
  }
}

TEST(ProbeCodecTest, BraceListMode) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"{1,2,3}", {1, 2, 3}},
      {"{1,,2}", {1, 0, 2}},
      {"{1,2,}", {1, 2}},
      {"{,1}", {0, 1}},
      {"{,}", {0}},
      {"{300}", {0x2C}},
      {"{-1}", {0xFF}},
      {"{256}", {0x00}},
      {"{ 12}", {0x0C}},
      {"{\t+7}", {0x07}},
      {"{1a}", {0x01}},
      {"{a}", {0x00}},
      {"{}", {}},
      {"{", {}},
      {"", {}},
      {"[7]", {0x07}},
      {"{99999999999}", {0xFF}},   // clamped to 2147483647
      {"{-99999999999}", {0x00}},  // clamped to -2147483648
      {"{--1}", {0x00}},           // one sign only
      // Full-width digits and signs: １２ (A3 B1 A3 B2), －１ (A3 AD A3 B1), full-width space.
      {"{\xA3\xB1\xA3\xB2}", {12}},
      {"{\xA3\xAD\xA3\xB1}", {0xFF}},
      {"{\xA1\xA1"
       "5}",
       {5}},
      {"{1\xA3\xB2,\xB0\xA1}", {12, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    app::Text text = c.text;
    EXPECT_EQ(latency::HexTextToBytes(text, true).Bytes(), c.bytes);
    EXPECT_EQ(text, c.text);
  }
}

TEST(ProbeCodecTest, DigitsToInteger) {
  struct Case {
    std::string digits;
    std::int32_t base;
    std::int32_t value;
  };
  const Case cases[] = {
      {"ff", 16, 255},
      {"10", 10, 10},
      {"A", 10, 10},  // digits are not compared with the base
      {"", 16, 0},
      {"", 10, 0},
      {"7fffffff", 16, 2147483647},
      {"80000000", 16, -2147483647 - 1},  // low 32 bits
      {"100000000", 16, 0},
      {"ffffffff", 16, -1},
      {"-", 16, -2},
      {"\xC4"
       "a",
       16, -34},  // a trail byte is never upper-cased, so this "a" is no digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(latency::DigitsToInteger(c.digits, c.base), c.value);
  }
}

}  // namespace
