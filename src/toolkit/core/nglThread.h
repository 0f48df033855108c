#pragma once
// Threads and the lock that guards what two threads share.
//
// Lock rules are written as clang thread-safety attributes: a member NGL_GUARDED_BY(lock) may be
// touched only while that lock is held, a function NGL_REQUIRES(lock) expects its caller to hold
// it, NGL_REQUIRES(!lock) expects it not held (so the lock is never taken twice by one thread).
// Clang checks them under -Wthread-safety and -Wthread-safety-negative (the sharing service's
// tests run that check); other compilers read them as nothing.
#include <mutex>
#include <thread>

#if defined(__clang__)
#define NGL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define NGL_THREAD_ANNOTATION(x)
#endif

#define NGL_CAPABILITY(name) NGL_THREAD_ANNOTATION(capability(name))
#define NGL_SCOPED_CAPABILITY NGL_THREAD_ANNOTATION(scoped_lockable)
#define NGL_GUARDED_BY(lock) NGL_THREAD_ANNOTATION(guarded_by(lock))
#define NGL_PT_GUARDED_BY(lock) NGL_THREAD_ANNOTATION(pt_guarded_by(lock))
#define NGL_REQUIRES(...) NGL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define NGL_ACQUIRE(...) NGL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define NGL_RELEASE(...) NGL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define NGL_RETURN_CAPABILITY(lock) NGL_THREAD_ANNOTATION(lock_returned(lock))

// A mutual-exclusion lock. Not recursive: a thread that holds it must not take it again.
class NGL_CAPABILITY("mutex") nglCriticalSection {
 public:
  nglCriticalSection() = default;
  nglCriticalSection(const nglCriticalSection&) = delete;
  nglCriticalSection& operator=(const nglCriticalSection&) = delete;

  void Lock() NGL_ACQUIRE() { mMutex.lock(); }
  void Unlock() NGL_RELEASE() { mMutex.unlock(); }
  // Lets a rule name the lock as not held: NGL_REQUIRES(!lock).
  const nglCriticalSection& operator!() const { return *this; }

 private:
  std::mutex mMutex;
};

// Holds a critical section from its construction to the end of its scope.
class NGL_SCOPED_CAPABILITY nglCriticalSectionGuard {
 public:
  explicit nglCriticalSectionGuard(nglCriticalSection& section) NGL_ACQUIRE(section) : mSection(section) {
    mSection.Lock();
  }
  ~nglCriticalSectionGuard() NGL_RELEASE() { mSection.Unlock(); }
  nglCriticalSectionGuard(const nglCriticalSectionGuard&) = delete;
  nglCriticalSectionGuard& operator=(const nglCriticalSectionGuard&) = delete;

 private:
  nglCriticalSection& mSection;
};

// A thread object in the toolkit's shape: derive, override ThreadMain, call Launch. Threads run at
// the system's normal priority, the only one the program uses.
class nglThread {
 public:
  nglThread() = default;
  // Joins a thread still running; a derived class must stop its own loop first.
  virtual ~nglThread();
  nglThread(const nglThread&) = delete;
  nglThread& operator=(const nglThread&) = delete;

  // Starts a new thread that runs ThreadMain. False when one is running already or none can start.
  bool Launch();
  // Waits for the thread to end; returns at once when none was launched or it was joined before.
  void Join();
  bool IsLaunched() const { return mThread.joinable(); }

  virtual void ThreadMain() = 0;

 private:
  std::thread mThread;
};
