// Prints the address lookup's answer; the address test runs it under a resolver of its own.
#include "GetLocalIPAddress.h"

#include <cstdio>

int main() {
  std::printf("address=[%s]\n", qb::GetLocalIPAddress().toUtf8().constData());
  return 0;
}
