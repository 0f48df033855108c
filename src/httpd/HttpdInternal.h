#pragma once
// The web-server kit's limits on slow and greedy clients, in one place, and the setter through
// which only the kit's own tests lower them.
#include "httpd.h"

struct HttpdLimits {
  // A whole request head must arrive within this time of the connection (else 408).
  int headMs = 30000;
  // A request body that moves no byte for this long ends the connection as lost.
  int bodyIdleMs = 60000;
  // So does a reply that the client does not read for this long.
  int sendIdleMs = 60000;
  // Open connections from one client address; further ones are closed at once.
  int connectionsPerAddress = 64;
  // Open connections in all; 0 takes it from the open-file limit at start (see HttpdStart). A new
  // connection beyond it takes the place of the one that has waited longest for its request head,
  // or is closed at once when none is waiting for its head.
  int connections = 0;
};

// Takes effect at once, also for the open connections.
void HttpdSetLimits(HttpdContext* ctx, const HttpdLimits& limits);
