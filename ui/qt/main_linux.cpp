// The Linux program: the logic of app/ on the Qt toolkit.

#include <QApplication>

#include "app/program.h"
#include "ui/qt/qt_toolkit.h"

int main(int, char** argv) {
  // The program takes no arguments: Qt is not given any either.
  int argumentCount = 1;
  QApplication application(argumentCount, argv);
  ui::qt::QtToolkit toolkit;
  ui::Install(&toolkit);
  return app::FinishProgram(app::ProgramMain());
}
