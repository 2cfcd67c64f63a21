// qv5713-upgrade: the software upgrade utility of the QV/5713.
#include <QApplication>

#include "app/ExceptionDisplay.h"
#include "app/LaunchOptions.h"
#include "app/MainForm.h"
#include "app/QtComPort.h"
#include "app/QtMessageBoxes.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  qv::app::QtMessageBoxes boxes;
  try {
    const qv::app::LaunchOptions options = qv::app::ParseArguments(QApplication::arguments());
    qv::app::QtComPort serialPort;
    qv::app::TMainForm mainForm(serialPort, boxes, options.imageFolder);
    boxes.SetOwner(&mainForm);
    mainForm.show();
    QApplication::exec();
  } catch (const std::exception& e) {
    qv::app::ShowException(boxes, e.what());
  } catch (...) {
    qv::app::ShowException(boxes, "Unknown exception");
  }
  return 0;
}
