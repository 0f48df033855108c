#pragma once
// The application entry over Qt's event loop: the start hook before the loop, the exit hook after it,
// and a quit request that is posted into the loop like a Windows quit message.
//
// The entry takes the command line in but hands none of it to Qt: Qt sees only the program's name,
// so no option of Qt's (-geometry, -qwindowtitle, -reverse, -style, -platform, ...) changes the
// program. A toolkit that cannot start (a display that cannot be reached, no usable platform) makes
// the entry write one console line and return 1 without calling the hooks.
//
// SIGINT, SIGTERM and SIGHUP end the program as a close request of its main windows does: the
// handler only writes to a pipe, and the loop turns that into the close request.

class nglApplication {
 public:
  nglApplication() = default;
  virtual ~nglApplication() = default;
  nglApplication(const nglApplication&) = delete;
  nglApplication& operator=(const nglApplication&) = delete;

  // Starts the GUI toolkit (the QApplication), calls OnStarted, runs the loop until a quit request,
  // calls OnExiting with the code, shuts the toolkit down and returns the code (1 when the toolkit
  // cannot start).
  int RunApplication(int& argc, char** argv);

  // Posts the end of the loop with `code` and returns at once; also valid before the loop runs.
  static void RequestQuit(int code);

 protected:
  virtual void OnStarted() {}
  virtual void OnExiting(int code) { (void)code; }
  // A terminating signal arrived: by default every main window is asked to close, as when the user
  // closes it; with none open, the loop quits with 0.
  virtual void OnTerminationSignal();
};

// The one running application of the process; the process entry sets and clears it.
extern nglApplication* nglCurrentApplication;
