#include "MainWindow.h"

#include <nglConsole.h>
#include <nglPath.h>
#include <nuiObject.h>

#include <QWidget>
#include <cstdio>

#include "Quillbox.h"
#include "SyncView.h"

namespace qb {

MainWindow::MainWindow(Quillbox* pApplication, const nglWindowSettings& settings)
    : nuiMainWindow(settings, QStringLiteral("rsrc:")), mEventSink(this), mpApplication(pApplication) {
  nuiObject::AssignClassName(this, QStringLiteral("MainWindow"));
}

MainWindow::~MainWindow() {
  // The widget tree goes with the QWidget base: the fixed container, the view and its server.
}

void MainWindow::OnWindowCreated() {
  // A container that keeps each child where it is placed.
  QWidget* fixed = new QWidget(this);
  fixed->setGeometry(0, 0, width(), height());
  fixed->show();

  // Building the view builds the whole interface and starts the share server.
  mpSyncView = new SyncView();
  mpSyncView->resize(800, 600);
  mpSyncView->setParent(fixed);
  mpSyncView->move(0, 0);
  mpSyncView->show();

  nglPath preferences = nglPath::AppData();
  preferences.MakeFolder(true);
  nglKernel::AppConsole().Print("User Preferences: %ls\n", preferences.WidePath());
}

void MainWindow::OnCloseRequest() {
  nglApplication::RequestQuit(0);
  std::printf("quit OK\n");
  std::fflush(stdout);
}

}  // namespace qb
