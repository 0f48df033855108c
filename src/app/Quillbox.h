#pragma once
// The application object: its start hook creates and shows the main window, its exit hook deletes
// the window (and with it the view and the share server) before the toolkit stops.
#include "nglApplication.h"

namespace qb {

class MainWindow;

class Quillbox : public nglApplication {
 public:
  Quillbox();
  ~Quillbox() override;

 protected:
  void OnStarted() override;
  void OnExiting(int code) override;

  MainWindow* mpMainWindow = nullptr;
};

// The process entry's steps: one application object per process, the toolkit's application entry,
// then the object deleted and the code returned. 1 at once when an application already exists.
int ProcessEntry(int& argc, char** argv);

}  // namespace qb
