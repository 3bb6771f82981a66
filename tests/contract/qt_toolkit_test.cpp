// What only the Qt toolkit has: the look and feel of its windows and controls.

#include "ui/qt/qt_toolkit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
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

namespace {

using ui::qt::QtToolkit;

const ui::ControlDef Log{
    .kind = ui::ControlKind::kEdit,
    .name =
        "\xB1\xE0\xBC\xAD\xBF\xF2"
        "1",  // "编辑框1"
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

TEST_F(QtToolkitTest, HeaderPressesLikeAButtonButSelectsNothing) {
  ASSERT_TRUE(toolkit.LoadWindow(regions::MainWindow, nullptr, false));
  auto* list = qobject_cast<QTableWidget*>(toolkit.ControlWidget(regions::RegionList));
  QWidget* header = list->horizontalHeader();
  QWindow* window = list->window()->windowHandle();
  const QPoint at = header->mapTo(list->window(), QPoint(50, header->height() / 2));
  const QPoint global = window->mapToGlobal(at);
  int timestamp = 1000;
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    timestamp += 1000;
    qt_handleMouseEvent(window, at, global, button, button, QEvent::MouseButtonPress, {},
                        timestamp);
    qt_handleMouseEvent(window, at, global, Qt::NoButton, button, QEvent::MouseButtonRelease, {},
                        timestamp + 10);
  }
  QTest::qWait(20);

  EXPECT_EQ(toolkit.ListSelectedRow(regions::RegionList), -1);
  EXPECT_EQ(list->horizontalHeader()->logicalIndexAt(50), 0) << "the columns keep their order";
}

TEST_F(QtToolkitTest, TheSelectionIsHighlightedOnlyWhileTheListHasTheFocus) {
  ASSERT_TRUE(toolkit.LoadWindow(regions::MainWindow, nullptr, false));
  QWidget* window = toolkit.WindowWidget(regions::MainWindow);
  auto* list = qobject_cast<QTableWidget*>(toolkit.ControlWidget(regions::RegionList));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window->windowHandle()));
  ASSERT_TRUE(list->hasFocus()) << "the active window's list has the focus";
  list->selectRow(1);
  // Right of the short code in the selected row's first cell.
  const QRect cell = list->visualRect(list->model()->index(1, 0));
  const auto background = [&] {
    return list->viewport()->grab().toImage().pixelColor(cell.right() - 4, cell.center().y());
  };

  const QColor focused = background();
  list->clearFocus();
  const QColor unfocused = background();

  EXPECT_NE(focused, QColor(Qt::white));
  EXPECT_EQ(unfocused, QColor(Qt::white));
}

TEST_F(QtToolkitTest, EscReachesTheWindowFromTheFocusedEditBox) {
  ASSERT_TRUE(toolkit.LoadWindow(Draggable, nullptr, false));
  QWidget* edit = toolkit.ControlWidget(Log);
  edit->setFocus();
  ASSERT_EQ(toolkit.WindowWidget(Draggable)->focusWidget(), edit);

  QTest::keyClick(toolkit.WindowWidget(Draggable)->windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(toolkit.WindowExists(Draggable)) << "Esc is off by definition";
  toolkit.SetEscCloses(Draggable, true);
  QTest::keyClick(toolkit.WindowWidget(Draggable)->windowHandle(), Qt::Key_Escape);
  EXPECT_FALSE(toolkit.WindowExists(Draggable));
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

TEST_F(QtToolkitTest, WindowsAreAnnouncedAsWindowsAndModalOnesAsDialogs) {
  // Active as under a screen reader: the interfaces are made while the windows are being built.
  QAccessible::setActive(true);
  ASSERT_TRUE(toolkit.LoadWindow(Fixed, nullptr, false));
  QAccessibleInterface* fixed = QAccessible::queryAccessibleInterface(toolkit.WindowWidget(Fixed));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->role(), QAccessible::Window);
  EXPECT_EQ(fixed->text(QAccessible::Name), "Fixed");

  QAccessible::Role modalRole = QAccessible::NoRole;
  WhileOpen([&] { toolkit.LoadWindow(Draggable, nullptr, true); },
            [&](QWidget* open) {
              modalRole = QAccessible::queryAccessibleInterface(open)->role();
              open->close();
            });
  EXPECT_EQ(modalRole, QAccessible::Dialog);
  EXPECT_FALSE(toolkit.WindowExists(Draggable));
  QAccessible::setActive(false);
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
              // Chinese with no translation loaded (the tests load none).
              EXPECT_EQ(box->button(QMessageBox::Ok)->text(), Utf8("确定"));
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
  QTest::qWait(20);  // the widget catches up after the handlers of this turn

  EXPECT_EQ(edit->toPlainText(), Utf8("本机 47\n誠"));
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_EQ(edit->objectName(), Utf8("编辑框1"));
  // Never lower than defined; taller where the font's lines are further apart than on Windows.
  EXPECT_EQ(edit->pos(), QPoint(8, 8));
  EXPECT_EQ(edit->width(), 272);
  EXPECT_GE(edit->height(), 208);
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
