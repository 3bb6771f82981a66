// What only the Qt toolkit has: the look of its windows and controls, the GBK edge, command lines.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <string>
#include <vector>

#include "regions/main_window.h"
#include "ui/qt/command_line.h"
#include "ui/qt/gbk.h"
#include "ui/qt/qt_toolkit.h"

namespace {

using ui::qt::QtToolkit;

const ui::ControlDef Log{
    .kind = ui::ControlKind::kEdit,
    .name = "\xB1\xE0\xBC\xAD\xBF\xF2" "1",  // "编辑框1"
    .place = {.left = 8, .top = 8, .width = 272, .height = 208},
};

const ui::MenuEntryDef Menu{
    .caption = "menu",
    .entries = {{.caption = "One"}, {.caption = "Two"}},
    .visible = false,
};

const ui::WindowDef Draggable{
    .title = "Draggable",
    .outerWidth = 303,
    .outerHeight = 263,
    .backgroundDragMoves = true,
    .controls = {&Log},
    .menu = &Menu,
};

const ui::WindowDef Fixed{.title = "Fixed", .outerWidth = 200, .outerHeight = 100};

QString Utf8(const char* text) { return QString::fromUtf8(text); }

class QtToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Install(&toolkit);
    toolkit.Start();
  }
  void TearDown() override { ui::Install(nullptr); }

  // Runs answer on the first pop-up or modal widget that opens while action runs.
  static void WhileOpen(const std::function<void()>& action,
                        const std::function<void(QWidget*)>& answer) {
    QTimer poll;
    bool answered = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* open = QApplication::activePopupWidget();
      if (open == nullptr) open = QApplication::activeModalWidget();
      if (open == nullptr || answered) return;
      answered = true;
      answer(open);
    });
    poll.start(10);
    action();
    EXPECT_TRUE(answered);
  }

  // A press, a move by offset and a release of the left button, as the window system sends them.
  static void Drag(QWindow* window, QPoint from, QPoint offset) {
    static int timestamp = 0;
    timestamp += 1000;
    const QPoint start = window->mapToGlobal(from);  // the window moves under the pointer
    qt_handleMouseEvent(window, from, start, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, {}, timestamp);
    qt_handleMouseEvent(window, from + offset, start + offset, Qt::LeftButton, Qt::NoButton,
                        QEvent::MouseMove, {}, timestamp + 10);
    qt_handleMouseEvent(window, from, start + offset, Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, {}, timestamp + 20);
  }

  QtToolkit toolkit;
};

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
      {"\x81\x40", "丂"},  // past GB 2312
      {"\x80", "€"},       // code page 936, not plain GBK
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
      {"a byte that starts nothing", "a\xFF" "b", Utf8("a\xEF\xBF\xBD" "b")},
      {"a zero byte is a character", std::string("a\0b", 3), QString::fromUtf8("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ui::qt::FromGbk(c.gbk), c.unicode);
  }
  EXPECT_EQ(ui::qt::ToGbk(Utf8("a😀b")), "a?b") << "no GBK form";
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
      {"explorer.exe https://quillmere.example.org/", "xdg-open",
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

TEST_F(QtToolkitTest, RunProgramStartsTheDesktopOpenerForExplorer) {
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

TEST_F(QtToolkitTest, RunProgramReportsWhetherTheProgramStarted) {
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

// --- Program ---

TEST_F(QtToolkitTest, StartMakesTheExecutablesFolderTheWorkingDirectory) {
  ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
  toolkit.Start();
  EXPECT_EQ(QDir::currentPath(), QCoreApplication::applicationDirPath());
}

// --- Windows ---

TEST_F(QtToolkitTest, MainWindowShowsTheRegionTable) {
  ASSERT_TRUE(toolkit.LoadWindow(regions::MainWindow, nullptr, false));
  QWidget* window = toolkit.WindowWidget(regions::MainWindow);
  auto* list = qobject_cast<QTableWidget*>(toolkit.ControlWidget(regions::RegionList));
  ASSERT_NE(window, nullptr);
  ASSERT_NE(list, nullptr);

  EXPECT_EQ(window->windowTitle(), Utf8("Quillmere[右击]"));
  EXPECT_EQ(window->accessibleName(), Utf8("Quillmere[右击]"));
  EXPECT_EQ(list->objectName(), Utf8("超级列表框1"));
  EXPECT_EQ(list->accessibleName(), Utf8("超级列表框1"));
  EXPECT_EQ(list->geometry(), QRect(8, 8, 216, 224));
  ASSERT_EQ(list->rowCount(), 12);
  ASSERT_EQ(list->columnCount(), 3);
  EXPECT_EQ(list->item(0, 0)->text(), "default");
  EXPECT_EQ(list->item(0, 1)->text(), Utf8("自动"));
  EXPECT_EQ(list->item(0, 2)->text(), "127.0.0.1");
  EXPECT_EQ(list->item(11, 0)->text(), "wja");
  EXPECT_EQ(list->item(11, 1)->text(), Utf8("日本东京"));
  const char* titles[] = {"区域代码", "地理位置", "域名"};
  const int widths[] = {100, 100, 0};
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(list->horizontalHeaderItem(column)->text(), Utf8(titles[column]));
    EXPECT_EQ(list->columnWidth(column), widths[column]);
  }
  EXPECT_FALSE(list->verticalHeader()->isVisible());
  EXPECT_TRUE(list->horizontalHeader()->isVisible());
  EXPECT_TRUE(list->horizontalHeader()->sectionsClickable());
  EXPECT_FALSE(list->horizontalHeader()->sectionsMovable());
  EXPECT_TRUE(list->showGrid());
  EXPECT_FALSE(list->isSortingEnabled());
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(list->selectionModel()->selectedRows().isEmpty());
}

TEST_F(QtToolkitTest, WindowHasAFixedFrameWithoutMinimiseOrMaximiseAndOpensCentred) {
  ASSERT_TRUE(toolkit.LoadWindow(Draggable, nullptr, false));
  QWidget* window = toolkit.WindowWidget(Draggable);
  ASSERT_NE(window, nullptr);

  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  // Offscreen there is no frame: the client is the whole window.
  EXPECT_EQ(window->frameGeometry().size(), QSize(303, 263));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(window->frameGeometry().topLeft(),
            QPoint((screen.width() - 303) / 2, (screen.height() - 263) / 2));
  EXPECT_EQ(window->palette().color(QPalette::Window), window->palette().color(QPalette::Button));
}

TEST_F(QtToolkitTest, CloseControlsComeAndGoOnTheShownWindowInPlace) {
  ASSERT_TRUE(toolkit.LoadWindow(Fixed, nullptr, false));
  QWidget* window = toolkit.WindowWidget(Fixed);
  const QPoint place = window->pos();

  toolkit.SetCloseControls(Fixed, false);
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(window->windowHandle()->flags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pos(), place);

  toolkit.SetCloseControls(Fixed, true);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(window->windowHandle()->flags().testFlag(Qt::WindowSystemMenuHint));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pos(), place);
}

TEST_F(QtToolkitTest, DragOnTheBackgroundMovesOnlyAWindowThatSaysSo) {
  ASSERT_TRUE(toolkit.LoadWindow(Draggable, nullptr, false));
  ASSERT_TRUE(toolkit.LoadWindow(Fixed, nullptr, false));
  QWidget* draggable = toolkit.WindowWidget(Draggable);
  QWidget* fixed = toolkit.WindowWidget(Fixed);
  const QPoint draggableAt = draggable->pos();
  const QPoint fixedAt = fixed->pos();

  Drag(draggable->windowHandle(), QPoint(3, 250), QPoint(30, 20));  // below the edit box
  Drag(fixed->windowHandle(), QPoint(50, 50), QPoint(30, 20));
  QTest::qWait(20);

  EXPECT_EQ(draggable->pos(), draggableAt + QPoint(30, 20));
  EXPECT_EQ(fixed->pos(), fixedAt);
}

TEST_F(QtToolkitTest, MessageBoxHasOneOkButtonAndBlocksTheProgram) {
  ASSERT_TRUE(toolkit.LoadWindow(Fixed, nullptr, false));
  WhileOpen([&] { toolkit.ShowMessage("a\r\nb", ui::kMessageIconError, "t"); },
            [](QWidget* open) {
              auto* box = qobject_cast<QMessageBox*>(open);
              ASSERT_NE(box, nullptr);
              EXPECT_EQ(box->buttons().size(), 1);
              EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
              EXPECT_EQ(box->icon(), QMessageBox::Critical);
              EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
              EXPECT_EQ(box->parentWidget(), nullptr);
              EXPECT_EQ(box->text(), "a\nb");
              box->button(QMessageBox::Ok)->click();
            });
}

TEST_F(QtToolkitTest, PopupMenuOpensThreePixelsRightOfAndBelowThePointer) {
  ASSERT_TRUE(toolkit.LoadWindow(Draggable, nullptr, false));
  QCursor::setPos(200, 150);
  WhileOpen([&] { toolkit.PopupMenu(Draggable, Menu); },
            [](QWidget* open) {
              auto* menu = qobject_cast<QMenu*>(open);
              ASSERT_NE(menu, nullptr);
              EXPECT_EQ(menu->pos(), QPoint(203, 153));
              menu->close();
            });
}

// --- Edit box ---

TEST_F(QtToolkitTest, EditBoxShowsTheLinesReadOnlyWithoutScrollBars) {
  ASSERT_TRUE(toolkit.LoadWindow(Draggable, nullptr, false));
  auto* edit = qobject_cast<QPlainTextEdit*>(toolkit.ControlWidget(Log));
  ASSERT_NE(edit, nullptr);

  toolkit.EditAppend(Log, "\xB1\xBE\xBB\xFA 47\r");  // "本机 47"
  toolkit.EditAppend(Log, "\n\xD5");
  toolkit.EditAppend(Log, "\x5C");

  EXPECT_EQ(edit->toPlainText(), Utf8("本机 47\n誠"));
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_EQ(edit->objectName(), Utf8("编辑框1"));
  EXPECT_EQ(edit->geometry(), QRect(8, 8, 272, 208));
}

TEST_F(QtToolkitTest, EditBoxScrollsToTheEnd) {
  ASSERT_TRUE(toolkit.LoadWindow(Draggable, nullptr, false));
  auto* edit = qobject_cast<QPlainTextEdit*>(toolkit.ControlWidget(Log));
  for (int line = 0; line < 40; ++line) toolkit.EditAppend(Log, "line\r\n");
  toolkit.EditAppend(Log, "last");
  QTest::qWait(20);

  const QRect cursor = edit->cursorRect(edit->textCursor());
  EXPECT_TRUE(edit->viewport()->rect().contains(cursor.center()));
  EXPECT_GT(edit->verticalScrollBar()->value(), 0);
}

}  // namespace
