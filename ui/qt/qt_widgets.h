#pragma once

// The widgets behind the contract's windows and controls. They hold no logic of their own: they
// report through the callbacks that the toolkit sets.

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QTableWidget>
#include <QWidget>
#include <functional>

#include "ui/toolkit.h"

class QPlainTextEdit;

namespace ui::qt {

// A top-level window with a fixed frame, a title bar and no minimise or maximise box, whose whole
// outer size (frame included, once the window manager has told it) is the definition's, unless
// its controls need more room than that leaves them.
class WindowFrame : public QWidget {
 public:
  explicit WindowFrame(const WindowDef& def);

  // Asked for every close request (close box, system menu, keyboard, Esc); true lets it go ahead.
  std::function<bool()> mayClose;
  // Runs once a close request went ahead.
  std::function<void()> closed;
  // Whether Esc asks the window to close.
  std::function<bool()> escCloses;

  // Adds or removes the system menu and close box of a window that may already be shown.
  void SetCloseControls(bool on);
  // Shows the window centred on the primary screen, its client area large enough for the controls
  // with the margin of their top left corner around them.
  void ShowCentred();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPoint CentredPosition() const;
  // The client area: the outer size less the frame margins, or the controls' room if larger.
  QSize ClientSize() const;
  // Shrinks the client area by the frame margins once they are known, keeping the outer size.
  void FitFrame();

  QSize outer_;
  QSize room_;  // what the controls need
  bool dragMoves_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
  QMargins fitted_;
};

// The report-style list. A press of the left or right button selects the row under the pointer,
// or clears the selection where no row lies; other buttons do nothing. Every context-menu request
// runs rightClicked: the right button, or the keyboard (the menu key, Shift+F10). The selection is
// highlighted only while the list has the focus.
class ListView : public QTableWidget {
 public:
  ListView(QWidget* parent, const ControlDef& def);

  // fromKeyboard: the request came from the menu key or Shift+F10.
  std::function<void(bool fromKeyboard)> rightClicked;

  // The selected row, or -1.
  int SelectedRow() const;
  // Where a pop-up raised from the keyboard opens, on the screen: the selected row's bottom-left
  // corner, the row scrolled into view first, or the list's top-left corner without a selection.
  QPoint SelectionMenuPoint();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void SelectAt(const QPoint& position);
};

// The read-only edit box without scroll bars, white with black text. It keeps room for as many
// lines as the same box holds on Windows, so it may be taller than its definition.
QPlainTextEdit* CreateEditBox(QWidget* parent, const ControlDef& def);

}  // namespace ui::qt
