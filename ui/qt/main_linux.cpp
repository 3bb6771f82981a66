// The Linux program: the logic of app/ on the Qt toolkit.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/program.h"
#include "ui/qt/qt_toolkit.h"

int main(int, char** argv) {
  // The program takes no arguments: Qt is not given any either.
  int argumentCount = 1;
  QApplication application(argumentCount, argv);
  // Qt's own texts (the text box's context menu) in Chinese like the program's, whatever the
  // desktop's language. Without the translation file they stay English; nothing else changes.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                   QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&qtTexts);
  }
  ui::qt::QtToolkit toolkit;
  ui::Install(&toolkit);
  return app::FinishProgram(app::ProgramMain());
}
