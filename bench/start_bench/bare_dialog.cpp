// The yardstick for the program's start: a bare Qt dialog with the title
// given as the one argument, started the way the program is, so that the
// start benchmark can tell the program's own start-up from Qt's and the
// display's.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bare"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("bare dialog"), &dialog));
  dialog.show();
  return app.exec();
}
