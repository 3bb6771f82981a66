// A bare Qt Widgets window with a twelve-row table: the yardstick that the program's start-up
// time and memory are compared with, measured the same way in the same run.

#include <QApplication>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("qt-baseline");
  auto* layout = new QVBoxLayout(&window);
  auto* table = new QTableWidget(12, 2, &window);
  for (int row = 0; row < 12; ++row) {
    table->setItem(row, 0, new QTableWidgetItem(QString("r%1").arg(row)));
    table->setItem(row, 1, new QTableWidgetItem(QString("row %1").arg(row)));
  }
  layout->addWidget(table);
  window.resize(300, 360);
  window.show();
  return application.exec();
}
