/*
 * Writes UTF-8 text to standard error under one process-wide lock, and hands out one shared
 * console.
 */
#include "nglConsole.h"

#include <cstdio>
#include <mutex>

void nglConsole::Write(const QString& text) {
  static std::mutex lock;
  const QByteArray bytes = text.toUtf8();
  std::lock_guard<std::mutex> guard(lock);
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

nglConsole& nglKernel::AppConsole() {
  static nglConsole console;
  return console;
}
