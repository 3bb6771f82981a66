#include "ui/qt/qt_widgets.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "ui/qt/gbk.h"

namespace ui::qt {
namespace {

constexpr Qt::WindowFlags kFrameFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
constexpr Qt::WindowFlags kCloseFlags = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Windows sets an edit box's lines 14 pixels apart at 96 DPI (the default GUI font at 9 points)
// inside a sunken edge of 2 pixels: a box of the definitions holds (height - 4) / 14 lines there,
// the latency window's all fourteen lines of a finished test.
constexpr int kWindowsLinePitch = 14;
constexpr int kWindowsEditEdges = 4;
// The gap between the frame and the text, about where Windows draws it.
constexpr int kEditTextMargin = 2;

// How far apart the box sets lines of Chinese text. The font that Chinese characters fall back
// to may be taller than the box's own: DejaVu Sans and WenQuanYi Micro Hei at 9 points give
// 15 pixels where DejaVu Sans alone gives 14.
int ChineseLinePitch(const QFont& font) {
  QTextLayout sample(QStringLiteral(u"Ag\u6D4B\u8BD5"), font);  // "Ag测试"
  sample.beginLayout();
  QTextLine line = sample.createLine();
  line.setLeadingIncluded(true);  // as the edit box lays out its lines
  sample.endLayout();
  return static_cast<int>(std::ceil(line.height()));
}

void Name(QWidget* widget, std::string_view name) {
  const QString text = FromGbk(name);
  widget->setObjectName(text);
  widget->setAccessibleName(text);
}

}  // namespace

// --- WindowFrame ---

WindowFrame::WindowFrame(const WindowDef& def)
    : QWidget(nullptr, kFrameFlags | (def.closeControls ? kCloseFlags : Qt::WindowFlags())),
      outer_(def.outerWidth, def.outerHeight),
      dragMoves_(def.backgroundDragMoves) {
  const QString title = FromGbk(def.title);
  setWindowTitle(title);
  setObjectName(title);
  setAccessibleName(title);
  // Without a window manager the client area is the whole window; FitFrame shrinks it when a
  // manager adds a frame.
  setFixedSize(outer_);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
}

void WindowFrame::SetCloseControls(bool on) {
  const Qt::WindowFlags flags = kFrameFlags | (on ? kCloseFlags : Qt::WindowFlags());
  if (windowFlags() == flags) return;
  QWindow* handle = windowHandle();
  if (handle == nullptr) {
    setWindowFlags(flags);
    return;
  }
  // Changed on the live window, so it stays mapped where it is (setWindowFlags would hide it).
  overrideWindowFlags(flags);
  handle->setFlags(flags);
}

void WindowFrame::ShowCentred() {
  const QRect used = childrenRect();
  room_ = used.isEmpty() ? QSize()
                         : QSize(used.right() + 1 + used.left(), used.bottom() + 1 + used.top());
  setFixedSize(ClientSize());
  move(CentredPosition());
  show();
  FitFrame();
}

QPoint WindowFrame::CentredPosition() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->geometry() : QRect();
  const QSize outer = ClientSize().grownBy(fitted_);
  return {area.left() + (area.width() - outer.width()) / 2,
          area.top() + (area.height() - outer.height()) / 2};
}

QSize WindowFrame::ClientSize() const {
  const QSize inside(std::max(1, outer_.width() - fitted_.left() - fitted_.right()),
                     std::max(1, outer_.height() - fitted_.top() - fitted_.bottom()));
  return inside.expandedTo(room_);
}

void WindowFrame::FitFrame() {
  const QWindow* handle = windowHandle();
  if (handle == nullptr || !isVisible()) return;
  const QMargins margins = handle->frameMargins();
  if (margins == fitted_) return;
  fitted_ = margins;
  setFixedSize(ClientSize());
  move(CentredPosition());
}

void WindowFrame::closeEvent(QCloseEvent* event) {
  if (!mayClose || !mayClose()) {
    event->ignore();
    return;
  }
  event->accept();
  if (closed) closed();
}

void WindowFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    if (escCloses && escCloses()) close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WindowFrame::mousePressEvent(QMouseEvent* event) {
  if (!dragMoves_ || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
  // A window manager moves the window itself; without one the window follows the pointer.
  QWindow* handle = windowHandle();
  if (handle != nullptr && handle->startSystemMove()) return;
  dragging_ = true;
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

void WindowFrame::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  event->accept();
  move(event->globalPosition().toPoint() - dragOffset_);
}

void WindowFrame::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

void WindowFrame::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FitFrame();
}

void WindowFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitFrame();
}

// --- ListView ---

ListView::ListView(QWidget* parent, const ControlDef& def) : QTableWidget(parent) {
  Name(this, def.name);
  setGeometry(def.place.left, def.place.top, def.place.width, def.place.height);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  // A view without the focus paints with the inactive colours: there the selection looks like any
  // other row, as on Windows.
  colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  setPalette(colours);

  const int columns = std::max<int>(1, static_cast<int>(def.columns.size()));
  setColumnCount(columns);
  QHeaderView* header = horizontalHeader();
  header->setMinimumSectionSize(0);
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int column = 0; column < static_cast<int>(def.columns.size()); ++column) {
    auto* title = new QTableWidgetItem(FromGbk(def.columns[column].title));
    title->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setHorizontalHeaderItem(column, title);
    header->resizeSection(column, def.columns[column].width);
  }
  header->setFixedHeight(fontMetrics().height() + 6);

  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setMinimumSectionSize(0);
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(fontMetrics().height() + 2);

  setShowGrid(true);
  setWordWrap(false);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setTabKeyNavigation(false);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

int ListView::SelectedRow() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.front().row();
}

QPoint ListView::SelectionMenuPoint() {
  const int row = SelectedRow();
  if (row < 0) return mapToGlobal(QPoint(0, 0));
  scrollTo(model()->index(row, 0));
  return viewport()->mapToGlobal(
      QPoint(columnViewportPosition(0), rowViewportPosition(row) + rowHeight(row)));
}

void ListView::SelectAt(const QPoint& position) {
  setFocus(Qt::MouseFocusReason);
  const int row = rowAt(position.y());
  if (row < 0) {
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->setCurrentIndex(
      model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListView::keyPressEvent(QKeyEvent* event) {
  // Shift+F10 asks for the context menu as the menu key does, which Qt turns into a context-menu
  // event itself; Shift+F10 comes as a plain key.
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    event->accept();
    if (!event->isAutoRepeat() && rightClicked) rightClicked(true);
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void ListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
    SelectAt(event->position().toPoint());
  }
  event->accept();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
    SelectAt(event->position().toPoint());
  }
  event->accept();
}

// A drag neither extends nor moves the selection.
void ListView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void ListView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ListView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  if (rightClicked) rightClicked(event->reason() != QContextMenuEvent::Mouse);
}

// --- Edit box ---

QPlainTextEdit* CreateEditBox(QWidget* parent, const ControlDef& def) {
  auto* edit = new QPlainTextEdit(parent);
  Name(edit, def.name);
  edit->setReadOnly(true);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  edit->document()->setDocumentMargin(kEditTextMargin);
  const int lines = (def.place.height - kWindowsEditEdges) / kWindowsLinePitch;
  const int needed =
      lines * ChineseLinePitch(edit->font()) + 2 * (edit->frameWidth() + kEditTextMargin);
  edit->setGeometry(def.place.left, def.place.top, def.place.width,
                    std::max(def.place.height, needed));
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette colours = edit->palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  edit->setPalette(colours);
  return edit;
}

}  // namespace ui::qt
