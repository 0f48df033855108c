#pragma once
// The application entry over Qt's event loop: the start hook before the loop, the exit hook after it,
// and a quit request that is posted into the loop like a Windows quit message.

class nglApplication {
 public:
  nglApplication() = default;
  virtual ~nglApplication() = default;
  nglApplication(const nglApplication&) = delete;
  nglApplication& operator=(const nglApplication&) = delete;

  // Starts the GUI toolkit (the QApplication), calls OnStarted, runs the loop until a quit request,
  // calls OnExiting with the code, shuts the toolkit down and returns the code.
  int RunApplication(int& argc, char** argv);

  // Posts the end of the loop with `code` and returns at once; also valid before the loop runs.
  static void RequestQuit(int code);

 protected:
  virtual void OnStarted() {}
  virtual void OnExiting(int code) { (void)code; }
};

// The one running application of the process; the process entry sets and clears it.
extern nglApplication* nglCurrentApplication;
