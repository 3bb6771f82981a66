// The byte-exact INI update: a table of files before and after setting DataCenterHint in ONLINE.

#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace settings {
namespace {

struct IniCase {
  const char* name;
  std::string before;
  std::string after;
  std::string section = "ONLINE";
  std::string key = "DataCenterHint";
  std::string value = "eus";
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class SetIniValueTable : public testing::TestWithParam<IniCase> {};

TEST_P(SetIniValueTable, GivesTheExpectedBytes) {
  const IniCase& c = GetParam();
  const std::optional<std::string> result = SetIniValue(c.before, c.section, c.key, c.value);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, c.after);
}

TEST_P(SetIniValueTable, IsStableWhenAppliedTwice) {
  const IniCase& c = GetParam();
  const std::optional<std::string> again = SetIniValue(c.after, c.section, c.key, c.value);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, c.after);
}

const std::string kBom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Cases, SetIniValueTable,
    testing::Values(
        // The key holds another value.
        IniCase{"KeyPresentLf",
                "[DISPLAY]\nWidth=1920\n\n[ONLINE]\nDataCenterHint=default\nPing=1\n",
                "[DISPLAY]\nWidth=1920\n\n[ONLINE]\nDataCenterHint=eus\nPing=1\n"},
        IniCase{"KeyPresentCrlf",
                "[DISPLAY]\r\nWidth=1920\r\n\r\n[ONLINE]\r\nDataCenterHint=default\r\n",
                "[DISPLAY]\r\nWidth=1920\r\n\r\n[ONLINE]\r\nDataCenterHint=eus\r\n"},
        IniCase{"KeyPresentSameValue", "[ONLINE]\r\nDataCenterHint=eus\r\n",
                "[ONLINE]\r\nDataCenterHint=eus\r\n"},
        IniCase{"KeyPresentEmptyValue", "[ONLINE]\nDataCenterHint=\nX=1\n",
                "[ONLINE]\nDataCenterHint=eus\nX=1\n"},
        IniCase{"EmptyValueWritten", "[ONLINE]\nDataCenterHint=eus\n",
                "[ONLINE]\nDataCenterHint=\n", "ONLINE", "DataCenterHint", ""},
        IniCase{"KeyOtherCaseKeepsFileSpelling", "[ONLINE]\ndatacenterhint = weu\n",
                "[ONLINE]\ndatacenterhint=eus\n"},
        IniCase{"KeyIndentedWithBlanks", "[ONLINE]\n  DataCenterHint\t=  weu  \nA=1\n",
                "[ONLINE]\nDataCenterHint=eus\nA=1\n"},
        IniCase{"KeyWithoutEqualsSign", "[ONLINE]\nDataCenterHint\nA=1\n",
                "[ONLINE]\nDataCenterHint=eus\nA=1\n"},
        IniCase{"ValueWithEqualsSign", "[ONLINE]\nDataCenterHint=a=b\n",
                "[ONLINE]\nDataCenterHint=eus\n"},
        IniCase{"OnlyFirstOfTwoKeysUpdated", "[ONLINE]\nDataCenterHint=a\nDataCenterHint=b\n",
                "[ONLINE]\nDataCenterHint=eus\nDataCenterHint=b\n"},
        IniCase{"KeyOnLastLineWithoutNewline", "[ONLINE]\nDataCenterHint=weu",
                "[ONLINE]\nDataCenterHint=eus"},
        IniCase{"MixedEndingsKeepEachLinesOwn", "[ONLINE]\r\nA=1\nDataCenterHint=x\r\nB=2\n",
                "[ONLINE]\r\nA=1\nDataCenterHint=eus\r\nB=2\n"},

        // The section exists without the key.
        IniCase{"KeyMissingLf", "[ONLINE]\nPing=1\n\n[SOUND]\nVolume=3\n",
                "[ONLINE]\nPing=1\nDataCenterHint=eus\n\n[SOUND]\nVolume=3\n"},
        IniCase{"KeyMissingCrlf", "[ONLINE]\r\nPing=1\r\n\r\n\r\n[SOUND]\r\nVolume=3\r\n",
                "[ONLINE]\r\nPing=1\r\nDataCenterHint=eus\r\n\r\n\r\n[SOUND]\r\nVolume=3\r\n"},
        IniCase{"KeyMissingEmptySection", "[ONLINE]\n[SOUND]\n",
                "[ONLINE]\nDataCenterHint=eus\n[SOUND]\n"},
        IniCase{"KeyMissingLastSection", "[A]\nx=1\n[ONLINE]\nPing=1\n",
                "[A]\nx=1\n[ONLINE]\nPing=1\nDataCenterHint=eus\n"},
        IniCase{"KeyMissingNoFinalNewline", "[ONLINE]\r\nPing=1",
                "[ONLINE]\r\nPing=1\r\nDataCenterHint=eus\r\n"},
        IniCase{"KeyMissingHeaderWithoutNewline", "[ONLINE]", "[ONLINE]\r\nDataCenterHint=eus\r\n"},
        IniCase{"KeyMissingCommentBeforeNextSectionStaysThere",
                "[ONLINE]\nPing=1\n; comment inside\nMode=2\n\n; about SOUND\n[SOUND]\n",
                "[ONLINE]\nPing=1\n; comment inside\nMode=2\nDataCenterHint=eus\n\n; about "
                "SOUND\n[SOUND]\n"},
        IniCase{"CommentedOutKeyIsNoKey", "[ONLINE]\n;DataCenterHint=weu\n#DataCenterHint=neu\n",
                "[ONLINE]\nDataCenterHint=eus\n;DataCenterHint=weu\n#DataCenterHint=neu\n"},
        IniCase{"KeyInAnotherSectionUntouched", "[ONLINE]\nPing=1\n[OTHER]\nDataCenterHint=weu\n",
                "[ONLINE]\nPing=1\nDataCenterHint=eus\n[OTHER]\nDataCenterHint=weu\n"},
        IniCase{"KeyBeforeAnySectionUntouched", "DataCenterHint=weu\n[ONLINE]\n",
                "DataCenterHint=weu\n[ONLINE]\nDataCenterHint=eus\n"},
        IniCase{"FirstOfTwoOnlineSectionsWins", "[ONLINE]\nA=1\n[ONLINE]\nDataCenterHint=weu\n",
                "[ONLINE]\nA=1\nDataCenterHint=eus\n[ONLINE]\nDataCenterHint=weu\n"},

        // Section names.
        IniCase{"SectionLowerCase", "[online]\ndatacenterhint=weu\n",
                "[online]\ndatacenterhint=eus\n"},
        IniCase{"SectionBlanksInsideAndAround", "  [ ONLINE ]  ; note\nDataCenterHint=weu\n",
                "  [ ONLINE ]  ; note\nDataCenterHint=eus\n"},
        IniCase{"SectionPrefixIsNoMatch", "[ONLINE2]\nDataCenterHint=weu\n",
                "[ONLINE2]\nDataCenterHint=weu\n[ONLINE]\nDataCenterHint=eus\n"},
        IniCase{"HeaderWithoutBracketIsNoSection", "[ONLINE\nDataCenterHint=weu\n",
                "[ONLINE\nDataCenterHint=weu\n[ONLINE]\nDataCenterHint=eus\n"},

        // The section is missing.
        IniCase{"SectionMissingLf", "[DISPLAY]\nWidth=1920\n",
                "[DISPLAY]\nWidth=1920\n[ONLINE]\nDataCenterHint=eus\n"},
        IniCase{"SectionMissingCrlf", "[DISPLAY]\r\nWidth=1920\r\n\r\n",
                "[DISPLAY]\r\nWidth=1920\r\n\r\n[ONLINE]\r\nDataCenterHint=eus\r\n"},
        IniCase{"SectionMissingNoFinalNewline", "[DISPLAY]\nWidth=1920",
                "[DISPLAY]\nWidth=1920\n[ONLINE]\nDataCenterHint=eus\n"},
        IniCase{"SectionMissingOneLineWithoutBreakUsesCrlf", "; only a comment",
                "; only a comment\r\n[ONLINE]\r\nDataCenterHint=eus\r\n"},
        IniCase{"EmptyFile", "", "[ONLINE]\r\nDataCenterHint=eus\r\n"},
        IniCase{"OnlyBlankLines", "\n\n", "\n\n[ONLINE]\nDataCenterHint=eus\n"},
        IniCase{"LoneCrLineBreaks", "[ONLINE]\rA=1\r", "[ONLINE]\rA=1\rDataCenterHint=eus\r"},
        // A key line added after an LF line must not end in the file's first break (CR): with the
        // blank LF line after it that would read as one CR LF and lose the blank line.
        IniCase{"InsertedLineTakesTheBreakOfTheLineBefore", "[ONLINE]\rPing=1\n\n[AUDIO]\n",
                "[ONLINE]\rPing=1\nDataCenterHint=eus\n\n[AUDIO]\n"},

        // Byte order mark.
        IniCase{"BomSectionOnFirstLine", kBom + "[ONLINE]\r\nDataCenterHint=weu\r\n",
                kBom + "[ONLINE]\r\nDataCenterHint=eus\r\n"},
        IniCase{"BomKeyMissing", kBom + "[ONLINE]\nA=1\n",
                kBom + "[ONLINE]\nA=1\nDataCenterHint=eus\n"},
        IniCase{"BomOnly", kBom, kBom + "[ONLINE]\r\nDataCenterHint=eus\r\n"},

        // Everything else stays, byte for byte.
        IniCase{"CommentsBlanksAndSpacingKept",
                "; Rainbow Six settings\r\n\r\n[DISPLAY]\r\n  Width = 1920 \r\n# hash comment\r\n"
                "\r\n[ONLINE]\r\n; the region\r\nDataCenterHint = default\r\n\tPing=1\r\n\r\n"
                "[SOUND]\r\nVolume=3",
                "; Rainbow Six settings\r\n\r\n[DISPLAY]\r\n  Width = 1920 \r\n# hash comment\r\n"
                "\r\n[ONLINE]\r\n; the region\r\nDataCenterHint=eus\r\n\tPing=1\r\n\r\n"
                "[SOUND]\r\nVolume=3"},

        // GBK: trail bytes that look like "]", "[", "\" or letters.
        IniCase{"GbkTrailBracketInOtherSection", "[\xB0\x5D]\nDataCenterHint=weu\n",
                "[\xB0\x5D]\nDataCenterHint=weu\n[ONLINE]\nDataCenterHint=eus\n"},
        IniCase{"GbkSectionNameWithTrailBracket", "[\xB0\x5D\xB0\x5B]\nDataCenterHint=weu\n",
                "[\xB0\x5D\xB0\x5B]\nDataCenterHint=eus\n", "\xB0\x5D\xB0\x5B"},
        IniCase{"GbkTrailLetterNeverFolded", "[\x81\x61]\nk=1\n",
                "[\x81\x61]\nk=1\n[\x81\x41]\nk=2\n", "\x81\x41", "k", "2"},
        IniCase{"GbkKeyAndValue", "[ONLINE]\n\xD6\xD0\x5C=1\n", "[ONLINE]\n\xD6\xD0\x5C=\xB9\xFA\n",
                "online", "\xD6\xD0\x5C", "\xB9\xFA"},
        IniCase{"GbkOtherLinesKept", "[ONLINE]\n\xC3\xFB=\xB0\x5D\xB0\x7C\n",
                "[ONLINE]\n\xC3\xFB=\xB0\x5D\xB0\x7C\nDataCenterHint=eus\n"}),
    [](const testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST(SetIniValue, RefusesWhatCannotBeOneLine) {
  EXPECT_FALSE(SetIniValue("", "ONLINE", "", "eus"));
  EXPECT_FALSE(SetIniValue("", "ONLINE", "  ", "eus"));
  EXPECT_FALSE(SetIniValue("", "ONLINE", "a=b", "eus"));
  EXPECT_FALSE(SetIniValue("", "ONLINE", "[key", "eus"));
  EXPECT_FALSE(SetIniValue("", "ONLINE", ";key", "eus"));
  EXPECT_FALSE(SetIniValue("", "ONLINE", "DataCenterHint", "e\r\nus"));
  EXPECT_FALSE(SetIniValue("", "ONLINE", "DataCenterHint", "e\nus"));
  EXPECT_FALSE(SetIniValue("", "ON\nLINE", "DataCenterHint", "eus"));
  EXPECT_FALSE(SetIniValue("", "ON]LINE", "DataCenterHint", "eus"));
  // Only the value written must fit on one line.
  const IniValue badWhenMarked("eus", "playfab/", "playfab/\r\neastus");
  EXPECT_EQ(SetIniValue("[ONLINE]\r\n", "ONLINE", "DataCenterHint", badWhenMarked),
            "[ONLINE]\r\nDataCenterHint=eus\r\n");
  EXPECT_FALSE(
      SetIniValue("[ONLINE]\r\n; playfab/westus\r\n", "ONLINE", "DataCenterHint", badWhenMarked));
}

TEST(SetIniValue, WritesTheFormThatTheFirstMatchingSectionMentions) {
  using namespace std::string_literals;
  const IniValue eus("eus", "playfab/", "playfab/eastus");
  const struct {
    std::string before;
    std::string after;
    const char* why;
  } kCases[] = {
      {"[ONLINE]\r\n; playfab/westus\r\nPing=1\r\n",
       "[ONLINE]\r\n; playfab/westus\r\nPing=1\r\nDataCenterHint=playfab/eastus\r\n",
       "a comment lists a PlayFab value: the inserted key takes that form"},
      {"[ONLINE]\nDataCenterHint=default\n;   PlayFab/WestUS\n",
       "[ONLINE]\nDataCenterHint=playfab/eastus\n;   PlayFab/WestUS\n",
       "the marker in another case, after the key's line"},
      {"[ONLINE]\nDataCenterHint=default\n[Online]\n; playfab/westus\n",
       "[ONLINE]\nDataCenterHint=eus\n[Online]\n; playfab/westus\n",
       "the marker in a later section of the same name does not count"},
      {"[AUDIO]\n; playfab/westus\n[ONLINE]\nDataCenterHint=weu\n",
       "[AUDIO]\n; playfab/westus\n[ONLINE]\nDataCenterHint=eus\n",
       "nor one in an earlier section"},
      // 丳 is 81 50: its second byte reads as "P" and starts "PLAYFAB/" byte-wise.
      {"[ONLINE]\n; \x81PLAYFAB/westus\nDataCenterHint=weu\n",
       "[ONLINE]\n; \x81PLAYFAB/westus\nDataCenterHint=eus\n",
       "a match never starts at the second byte of a double-byte character"},
      // 中 is D6 D0: the marker right after a whole character counts.
      {"[ONLINE]\n; \xD6\xD0playfab/westus\nDataCenterHint=weu\n",
       "[ONLINE]\n; \xD6\xD0playfab/westus\nDataCenterHint=playfab/eastus\n",
       "the marker right after a double-byte character"},
      // ；区 in UTF-8 (EF BC 9B E5 8C BA): read as GBK, the last lead byte would take the "p".
      {"\xEF\xBB\xBF[ONLINE]\n;\xEF\xBC\x9B\xE5\x8C\xBAplayfab/westus\nDataCenterHint=weu\n",
       "\xEF\xBB\xBF[ONLINE]\n;\xEF\xBC\x9B\xE5\x8C\xBAplayfab/westus\nDataCenterHint=playfab/"
       "eastus\n",
       "a UTF-8 file is read byte by byte"},
      {"\xFF\xFE[\0O\0N\0L\0I\0N\0E\0]\0\n\0;\0p\0l\0a\0y\0f\0a\0b\0/\0x\0\n\0"s,
       "\xFF\xFE[\0O\0N\0L\0I\0N\0E\0]\0\n\0"
       "D\0a\0t\0a\0C\0e\0n\0t\0e\0r\0H\0i\0n\0t\0=\0p\0l\0a\0y\0f\0a\0b\0/\0e\0a\0s\0t\0u\0s\0\n\0"
       ";\0p\0l\0a\0y\0f\0a\0b\0/\0x\0\n\0"s,
       "a UTF-16 file is read for the marker in its own encoding"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(SetIniValue(c.before, "ONLINE", "DataCenterHint", eus), c.after);
    EXPECT_EQ(SetIniValue(c.after, "ONLINE", "DataCenterHint", eus), c.after);
  }
}

TEST(SetIniValue, UpdatesUtf16FilesInTheirOwnByteOrder) {
  using namespace std::string_literals;
  const struct {
    std::string before;
    std::string after;
    const char* why;
  } kCases[] = {
      {"\xFF\xFE[\0o\0n\0l\0i\0n\0e\0]\0\r\0\n\0"
       "D\0a\0t\0a\0C\0e\0n\0t\0e\0r\0H\0i\0n\0t\0=\0w\0u\0s\0\r\0\n\0;\0\x2D\x4E\r\0\n\0"s,
       "\xFF\xFE[\0o\0n\0l\0i\0n\0e\0]\0\r\0\n\0"
       "D\0a\0t\0a\0C\0e\0n\0t\0e\0r\0H\0i\0n\0t\0=\0e\0u\0s\0\r\0\n\0;\0\x2D\x4E\r\0\n\0"s,
       "little-endian: the value replaced, a comment with 中 kept"},
      {"\xFE\xFF\0[\0O\0N\0L\0I\0N\0E\0]\0\n\0K\0=\0x\0\n\0;\xD8\x3D\xDE\x00"s,
       "\xFE\xFF\0[\0O\0N\0L\0I\0N\0E\0]\0\n\0K\0=\0x\0\n"
       "\0D\0a\0t\0a\0C\0e\0n\0t\0e\0r\0H\0i\0n\0t\0=\0e\0u\0s\0\n\0;\xD8\x3D\xDE\x00"s,
       "big-endian: the key inserted, a last comment with an emoji kept"},
      {"\xFF\xFE[\0O\0N\0L\0I\0N\0E\0]\0\n\0\x00\xD8=\0"s,
       "\xFF\xFE[\0O\0N\0L\0I\0N\0E\0]\0\n\0\x00\xD8=\0\n\0"
       "D\0a\0t\0a\0C\0e\0n\0t\0e\0r\0H\0i\0n\0t\0=\0e\0u\0s\0\n\0"s,
       "a key of one lone surrogate keeps its two bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(SetIniValue(c.before, "ONLINE", "DataCenterHint", "eus"), c.after);
    EXPECT_EQ(SetIniValue(c.after, "ONLINE", "DataCenterHint", "eus"), c.after);
  }
  EXPECT_FALSE(SetIniValue("\xFF\xFE[\0O"s, "ONLINE", "DataCenterHint", "eus"))
      << "an odd number of bytes is no UTF-16";
}

TEST(SetIniValue, ResultHoldsTheValueForEveryCode) {
  // Every code of the region table (and the empty one of no selection) reads back.
  for (const char* code : {"default", "eus", "cus", "scus", "wus", "sbr", "neu", "weu", "eas",
                           "seas", "eau", "wja", ""}) {
    const std::optional<std::string> result =
        SetIniValue("[ONLINE]\r\nDataCenterHint=default\r\n", "ONLINE", "DataCenterHint", code);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::string("[ONLINE]\r\nDataCenterHint=") + code + "\r\n");
  }
}

}  // namespace
}  // namespace settings
