// The Linux program: the logic of app/ on the Qt toolkit.

#include <QApplication>

#include "app/program.h"
#include "ui/qt/qt_toolkit.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ui::qt::QtToolkit toolkit;
  ui::Install(&toolkit);
  return app::FinishProgram(app::ProgramMain());
}
