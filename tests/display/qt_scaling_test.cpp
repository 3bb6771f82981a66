// The Qt windows at the scale factor of this run (CTest runs it with QT_SCALE_FACTOR 1, 1.5 and
// 2), offscreen, with the fonts of this machine: a finished latency test shows every line at once,
// the longest location fits its column and the list shows every row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/text.h"
#include "app/texts.h"
#include "latency/latency_window.h"
#include "regions/main_window.h"
#include "tests/support/latency_box_window.h"
#include "ui/qt/qt_toolkit.h"

namespace {

using ui::qt::QtToolkit;

// "美国加利福尼亚", the longest location.
constexpr std::string_view kLongestLocation =
    "\xC3\xC0\xB9\xFA\xBC\xD3\xC0\xFB\xB8\xA3\xC4\xE1\xD1\xC7";

using tests::LatencyBoxWindow;

// A box near the bottom of its window: it grows for its font, and the window with it.
const ui::ControlDef LowBox{
    .kind = ui::ControlKind::kEdit,
    .place = {.left = 8, .top = 8, .width = 150, .height = 60},
};
const ui::WindowDef TightWindow{
    .title = "tight", .outerWidth = 170, .outerHeight = 76, .controls = {&LowBox}};

// Ten replies of 100 ms from the longest location, and the summary: fourteen lines.
app::Text FinishedTest() {
  app::Text text;
  for (int i = 0; i < 10; ++i) {
    text += app::Join({app::texts::kLatencyLineHead, kLongestLocation,
                       app::texts::kLatencyLineMiddle, "100\r\n"});
  }
  return text + app::Join({app::texts::kSummaryHead, "10", app::texts::kSummaryMiddle, "10",
                           app::texts::kSummaryTail});
}

class QtScalingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Install(&toolkit);
    toolkit.Start();
    std::printf("scale factor %s, device pixel ratio %.2f, font %s %d px\n",
                qgetenv("QT_SCALE_FACTOR").constData(), qApp->devicePixelRatio(),
                qPrintable(QApplication::font().family()),
                QFontInfo(QApplication::font()).pixelSize());
  }
  void TearDown() override { ui::Install(nullptr); }

  // Every line of the box is in view, none wrapped: the first starts inside the viewport, the
  // last ends inside it, and there is nothing to scroll.
  static void ExpectEveryLineInView(QPlainTextEdit* edit, int lines) {
    const QTextDocument* document = edit->document();
    EXPECT_EQ(document->blockCount(), lines);
    EXPECT_EQ(document->lineCount(), lines) << "a line wrapped";
    EXPECT_EQ(edit->verticalScrollBar()->maximum(), 0);
    QTextCursor first(edit->document());
    QTextCursor last(edit->document());
    last.movePosition(QTextCursor::End);
    const QRect top = edit->cursorRect(first);
    const QRect bottom = edit->cursorRect(last);
    EXPECT_GE(top.top(), 0);
    EXPECT_LE(bottom.bottom(), edit->viewport()->height());
    std::printf("box %dx%d, viewport %d high: the first line from %d, the last to %d\n",
                edit->width(), edit->height(), edit->viewport()->height(), top.top(),
                bottom.bottom());
  }

  QtToolkit toolkit;
};

TEST_F(QtScalingTest, AFinishedLatencyTestShowsEveryLineAtOnce) {
  ASSERT_TRUE(toolkit.LoadWindow(LatencyBoxWindow(), nullptr, false));
  toolkit.EditAppend(latency::ProbeLog, FinishedTest());
  QTest::qWait(20);  // the box catches up after the handlers of this turn
  auto* edit = qobject_cast<QPlainTextEdit*>(toolkit.ControlWidget(latency::ProbeLog));
  ASSERT_NE(edit, nullptr);
  ExpectEveryLineInView(edit, 14);

  // The box keeps the definition's place and width and is never lower than its 208 pixels.
  const QRect box = edit->geometry();
  EXPECT_EQ(box.topLeft(), QPoint(8, 8));
  EXPECT_EQ(box.width(), 272);
  EXPECT_GE(box.height(), 208);
  const QWidget* window = toolkit.WindowWidget(LatencyBoxWindow());
  EXPECT_TRUE(window->rect().contains(box.adjusted(-8, -8, 8, 8)));
  EXPECT_EQ(window->frameGeometry().size(), QSize(303, 263));
}

TEST_F(QtScalingTest, TheLongestLocationFitsItsColumnAndEveryRowIsInView) {
  ASSERT_TRUE(toolkit.LoadWindow(regions::MainWindow, nullptr, false));
  auto* list = qobject_cast<QTableWidget*>(toolkit.ControlWidget(regions::RegionList));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->rowCount(), 12);
  // The item view draws a cell's text this far from each side of the cell.
  const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  int widest = 0;
  for (int row = 0; row < list->rowCount(); ++row) {
    widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->item(row, 1)->text()));
  }
  EXPECT_LE(widest + 2 * margin, list->columnWidth(1)) << "the widest location: " << widest;
  const QRect last = list->visualItemRect(list->item(11, 1));
  EXPECT_LE(last.bottom(), list->viewport()->height()) << "the last row ends at " << last.bottom();
}

TEST_F(QtScalingTest, ABoxThatGrowsForItsFontTakesItsWindowAlong) {
  ASSERT_TRUE(toolkit.LoadWindow(TightWindow, nullptr, false));
  const QWidget* window = toolkit.WindowWidget(TightWindow);
  const QWidget* edit = toolkit.ControlWidget(LowBox);
  // Four lines at 14 pixels on Windows; here at least as far apart. The window keeps its width
  // and grows to keep the box's margin below it.
  EXPECT_GE(edit->height(), 60);
  EXPECT_EQ(window->frameGeometry().width(), 170);
  if (edit->height() > 60) {
    EXPECT_EQ(window->height(), edit->geometry().bottom() + 1 + 8);
    EXPECT_GT(window->frameGeometry().height(), 76);
  }
}

}  // namespace
