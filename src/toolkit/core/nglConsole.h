#pragma once
// The application's console: diagnostic lines on standard error, UTF-8.
#include "nglString.h"

class nglConsole {
 public:
  template <class... A>
  void Print(const char* format, const A&... args) {
    Write(PrintFormatted(format, args...));
  }
  // One write per call, so lines of two threads never interleave.
  void Write(const QString& text);
};

namespace nglKernel {
nglConsole& AppConsole();
}
