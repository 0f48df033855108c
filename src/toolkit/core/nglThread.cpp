/*
 * Runs ThreadMain on a std::thread owned by the object. The destructor joins it, and a thread
 * never joins itself.
 */
#include "nglThread.h"

#include <system_error>

nglThread::~nglThread() { Join(); }

bool nglThread::Launch() {
  if (mThread.joinable()) return false;
  try {
    mThread = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void nglThread::Join() {
  if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
}
