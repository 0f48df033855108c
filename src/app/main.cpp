// The process entry.
#include <cstdlib>

#include "Quillbox.h"

int main(int argc, char** argv) {
  // Without a display Qt would abort: run on the offscreen platform, so that the sharing service
  // still serves on a headless machine.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Avahi's compatibility library would print a warning of its own on the console at the first
  // registration; the console carries the program's lines only.
  setenv("AVAHI_COMPAT_NOWARN", "1", 0);
  return qb::ProcessEntry(argc, argv);
}
