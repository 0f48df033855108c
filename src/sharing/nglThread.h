#pragma once
// A thread object in the toolkit's shape: derive, override ThreadMain, call Launch.
#include <thread>

class nglThread {
 public:
  enum Priority { Low, Normal, High };

  explicit nglThread(Priority priority = Normal) : mPriority(priority) {}
  // Joins a thread still running; a derived class must stop its own loop first.
  virtual ~nglThread();
  nglThread(const nglThread&) = delete;
  nglThread& operator=(const nglThread&) = delete;

  // Starts a new thread that runs ThreadMain. False when one is running already or none can start.
  bool Launch();
  // Waits for the thread to end; returns at once when none was launched or it was joined before.
  void Join();
  bool IsLaunched() const { return mThread.joinable(); }
  Priority GetPriority() const { return mPriority; }

  virtual void ThreadMain() = 0;

 private:
  Priority mPriority;
  std::thread mThread;
};
