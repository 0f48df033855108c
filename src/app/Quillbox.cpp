#include "Quillbox.h"

#include <nglConsole.h>

#include <new>

#include "MainWindow.h"
#include "nuiMainWindow.h"

namespace qb {

Quillbox::Quillbox() = default;

// The exit hook has deleted the main window already.
Quillbox::~Quillbox() = default;

void Quillbox::OnStarted() {
  // The toolkit (the QApplication) is running, its log already goes to the console (standard error)
  // and the pictures are compiled in; Qt Widgets paint without an OpenGL context, so there is no
  // renderer or context preset to choose.
  nglWindowSettings settings(800, 600, false);
  settings.Placement = 1;
  settings.Left = 0;
  settings.Top = 0;
  settings.ClientWidth = 800;
  settings.ClientHeight = 600;
  settings.StyleFlags = 1;
  settings.Caption = QStringLiteral("Quillbox 0.9 Beta");

  // Without memory for the window the program quits quietly with 1 rather than throwing.
  mpMainWindow = new (std::nothrow) MainWindow(this, settings);
  if (!mpMainWindow) {
    RequestQuit(1);
    return;
  }
  if (mpMainWindow->WindowErrorCode() != 0) {
    nglKernel::AppConsole().Print("Error: cannot create window (%s)\n", mpMainWindow->WindowErrorText());
    RequestQuit(1);
    return;
  }
  mpMainWindow->RedrawDirtyOnly(true);
  mpMainWindow->ChangeWindowState(1);
}

void Quillbox::OnExiting(int code) {
  (void)code;
  delete mpMainWindow;
  mpMainWindow = nullptr;
  // The toolkit stops when the application entry leaves (the QApplication goes last).
}

int ProcessEntry(int& argc, char** argv) {
  if (nglCurrentApplication) return 1;
  Quillbox* app = new Quillbox();
  nglCurrentApplication = app;
  const int code = app->RunApplication(argc, argv);
  delete app;
  nglCurrentApplication = nullptr;
  return code;
}

}  // namespace qb
