// The Qt toolkit's edges to the system: GBK texts, command lines, starting programs.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <string>
#include <tuple>
#include <vector>

#include "ui/qt/command_line.h"
#include "ui/qt/gbk.h"
#include "ui/qt/qt_toolkit.h"

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// --- Texts ---

TEST(GbkTest, ConvertsBothWays) {
  struct Case {
    const char* gbk;
    const char* utf8;
  };
  const Case cases[] = {
      {"Quillmere[\xD3\xD2\xBB\xF7]", "Quillmere[右击]"},
      {"\xD5\x5C", "誠"},  // the second byte is a backslash
      {"\xB0\xCD\xCE\xF7|", "巴西|"},
      {"\x81\x40", "丂"},                             // past GB 2312
      {"\xA2\xE3", "€"},                              // GB18030's euro sign
      {"a\x94\x39\xFC\x36\x83\x36\x84\x33", "a😀한"},  // what GBK lacks, in four bytes
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ui::qt::FromGbk(c.gbk), Utf8(c.utf8));
    EXPECT_EQ(ui::qt::ToGbk(Utf8(c.utf8)), c.gbk);
  }
}

TEST(GbkTest, BadInputStillConverts) {
  struct Case {
    const char* why;
    std::string gbk;
    QString unicode;
  };
  const Case cases[] = {
      {"a lead byte at the end", "ab\xD5", Utf8("ab\xEF\xBF\xBD")},
      {"a byte that starts nothing",
       "a\xFF"
       "b",
       Utf8("a\xEF\xBF\xBD"
            "b")},
      {"a zero byte is a character", std::string("a\0b", 3), QString::fromUtf8("a\0b", 3)},
      {"0x80 is code page 936's euro sign, but no character of GB18030", "\x80",
       Utf8("\xEF\xBF\xBD")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ui::qt::FromGbk(c.gbk), c.unicode);
  }
}

TEST(GbkTest, DisplayTextBreaksLinesAtCrLf) {
  EXPECT_EQ(ui::qt::DisplayText("a\r\n\r\nb\r\n"), Utf8("a\n\nb\n"));
}

// --- Command lines ---

TEST(CommandLineTest, SplitsAtWhiteSpaceAndGroupsInQuotes) {
  struct Case {
    const char* line;
    const char* program;
    QStringList arguments;
  };
  const Case cases[] = {
      {"explorer.exe https://quillmere.example.org/",
       "xdg-open",
       {"https://quillmere.example.org/"}},
      {"EXPLORER.EXE a", "xdg-open", {"a"}},
      {"C:\\Windows\\explorer.exe a", "xdg-open", {"a"}},
      {"\"C:\\Program Files\\x.exe\" \"a b\" c", "C:\\Program Files\\x.exe", {"a b", "c"}},
      {"  prog \t a\tb  ", "prog", {"a", "b"}},
      {"prog \"\" x", "prog", {"", "x"}},
      {"prog a\"b c\"d", "prog", {"ab cd"}},
      {"prog \xB1\xBE\xBB\xFA", "prog", {"本机"}},
      {"", "", {}},
      {"   ", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ui::qt::CommandLine parsed = ui::qt::ParseCommandLine(c.line);
    EXPECT_EQ(parsed.program, Utf8(c.program));
    EXPECT_EQ(parsed.arguments, c.arguments);
  }
}

// --- Starting programs ---

TEST(RunProgramTest, ExplorerStartsTheDesktopOpener) {
  ui::qt::QtToolkit toolkit;
  std::vector<std::tuple<QString, QStringList, bool>> started;
  toolkit.SetProgramStarter([&](const QString& program, const QStringList& arguments, bool wait) {
    started.emplace_back(program, arguments, wait);
    return true;
  });

  EXPECT_TRUE(toolkit.RunProgram("explorer.exe https://quillmere.example.org/", false));
  EXPECT_FALSE(toolkit.RunProgram("", false)) << "nothing to start";

  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(std::get<0>(started[0]), "xdg-open");
  EXPECT_EQ(std::get<1>(started[0]), QStringList{"https://quillmere.example.org/"});
  EXPECT_FALSE(std::get<2>(started[0]));
}

TEST(RunProgramTest, ReportsWhetherTheProgramStarted) {
  ui::qt::QtToolkit toolkit;
  struct Case {
    const char* line;
    bool wait;
    bool started;
  };
  const Case cases[] = {
      {"true", true, true},
      {"true", false, true},
      {"sh -c \"exit 3\"", true, true},  // started, whatever it ends with
      {"/nonexistent/quillmere-no-such-program", true, false},
      {"/nonexistent/quillmere-no-such-program", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << (c.wait ? " (wait)" : ""));
    EXPECT_EQ(toolkit.RunProgram(c.line, c.wait), c.started);
  }
}

}  // namespace
