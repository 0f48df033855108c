#include "nglApplication.h"

#include <QApplication>
#include <QMetaObject>

nglApplication* nglCurrentApplication = nullptr;

int nglApplication::RunApplication(int& argc, char** argv) {
  int code = 1;
  {
    QApplication toolkit(argc, argv);
    // Closing the window is decided by the window's close hook, not by Qt.
    toolkit.setQuitOnLastWindowClosed(false);
    OnStarted();
    code = toolkit.exec();
    OnExiting(code);
  }
  return code;
}

void nglApplication::RequestQuit(int code) {
  if (!QCoreApplication::instance()) return;
  // Queued, so that a request made before the loop runs ends the loop as soon as it starts.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
