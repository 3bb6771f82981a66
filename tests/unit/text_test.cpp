#include "app/text.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_toolkit.h"

namespace {

std::vector<std::string> Pieces(const app::TextArray& array) {
  std::vector<std::string> pieces;
  for (std::int32_t i = 1; i <= array.Count(); ++i) pieces.push_back(array.At(i));
  return pieces;
}

TEST(TextTest, SplitText) {
  struct Case {
    const char* why;
    std::string text;
    std::string separator;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"empty text gives no pieces", "", "|", {}},
      {"no separator", "abc", "|", {"abc"}},
      {"empty pieces kept", "a||b", "|", {"a", "", "b"}},
      {"no empty final piece", "a|b|", "|", {"a", "b"}},
      {"leading separator", "|a", "|", {"", "a"}},
      {"separator alone", "|", "|", {""}},
      {"two-byte separator", "x\r\ny\r\n\r\nz", "\r\n", {"x", "y", "", "z"}},
      {"lone CR is no separator", "x\ry", "\r\n", {"x\ry"}},
      // 誠 is D5 5C and 閨 is E9 7C: their second bytes are "\" and "|".
      {"trail byte equal to |", "\xE9\x7C|b", "|", {"\xE9\x7C", "b"}},
      {"trail byte equal to \\", "\xD5\x5C\\x", "\\", {"\xD5\x5C", "x"}},
      {"trail byte only, no cut",
       "a\xE9\x7C"
       "b",
       "|",
       {"a\xE9\x7C"
        "b"}},
      {"lead byte at the very end", "a|\xE9", "|", {"a", "\xE9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Pieces(app::SplitText(c.text, c.separator)), c.pieces);
  }
}

TEST(TextTest, CompareText) {
  struct Case {
    std::string a;
    std::string b;
    int result;
  };
  const Case cases[] = {
      {"", "", 0},       {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1},
      {"ab", "abc", -1}, {"abc", "ab", 1},  {"\xB0", "a", 1},  // bytes compare unsigned
      {"", "a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(app::CompareText(c.a, c.b), c.result);
  }
}

TEST(TextTest, UpperAsciiLeavesTrailBytesAlone) {
  EXPECT_EQ(app::UpperAscii("abz09AZ"), "ABZ09AZ");
  // 玛 is C2 EA; 醚 is C3 D1; C4 61 is a lead byte followed by trail byte "a".
  EXPECT_EQ(app::UpperAscii("x\xC4"
                            "ay"),
            "X\xC4"
            "aY");
  EXPECT_EQ(app::UpperAscii("\xC2\xEA"
                            "b"),
            "\xC2\xEA"
            "B");
}

TEST(TextTest, JoinAndNumbers) {
  EXPECT_EQ(app::Join({"a", "", "bc", std::string_view()}), "abc");
  EXPECT_EQ(app::IntegerToText(-42), "-42");
  EXPECT_EQ(app::IntegerToText(0), "0");
  struct Case {
    double value;
    const char* text;
  };
  const Case reals[] = {{47.0, "47"},
                        {46.5, "46.5"},
                        {-3.0, "-3"},
                        {0.1, "0.1"},
                        {1234567890123.0, "1234567890123"},
                        {1.0 / 3, "0.3333333333333"}};
  for (const Case& c : reals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(app::RealToText(c.value), c.text);
  }
}

TEST(TextTest, ByteStringJoinSkipsEmptyPieces) {
  const app::ByteString empty;
  const app::ByteString ab(std::vector<std::uint8_t>{0x0A, 0x0B});
  const app::ByteString c(std::vector<std::uint8_t>{0x0C});
  EXPECT_EQ(app::ByteString::Join({&ab, &empty, &c}).Bytes(),
            (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C}));
  EXPECT_TRUE(app::ByteString::Join({&empty, &empty}).Empty());
}

// Index checks end the program through the fatal-error path: the box names the code, the process
// ends with status -1 (255).
class TextArrayDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::Install(&toolkit_); }
  void TearDown() override { ui::Install(nullptr); }
  fake::FakeToolkit toolkit_;
};

TEST_F(TextArrayDeathTest, IndexCodes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  app::TextArray two;
  two.Append("a");
  two.Append("b");
  EXPECT_EQ(two.At(2), "b");
  EXPECT_EQ(two.AtConstant<2>(), "b");
  EXPECT_EXIT(two.At(0), ::testing::ExitedWithCode(255), ": 4\r?\n");
  EXPECT_EXIT(two.At(-7), ::testing::ExitedWithCode(255), ": 4\r?\n");
  EXPECT_EXIT(two.At(3), ::testing::ExitedWithCode(255), ": 1\r?\n");
  EXPECT_EXIT(two.AtConstant<3>(), ::testing::ExitedWithCode(255), ": 1\r?\n");
  const app::TextArray none;
  EXPECT_EXIT(none.At(1), ::testing::ExitedWithCode(255), ": 1\r?\n");
}

}  // namespace
