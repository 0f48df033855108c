#pragma once
// The program's only top-level window: 800 x 600, filled with the two-tab view once the loop has
// delivered the window's creation; a close request ends the application with code 0.
#include <nuiEventTarget.h>

#include "nuiMainWindow.h"

class QWidget;

namespace qb {

class Quillbox;
class SyncView;

class MainWindow : public nuiMainWindow {
 public:
  MainWindow(Quillbox* pApplication, const nglWindowSettings& settings);
  ~MainWindow() override;

 protected:
  void OnWindowCreated() override;
  void OnCloseRequest() override;

 private:
  nuiEventSink<MainWindow> mEventSink;
  Quillbox* mpApplication;
  SyncView* mpSyncView = nullptr;
};

}  // namespace qb
