#pragma once
// The web-server kit's limits, in one place: those on slow and greedy clients (HttpdLimits, which
// only the kit's own tests lower, through the setter below), and the fixed ones that pace the
// server loop and keep its memory. The buffers' size is part of the kit's interface:
// HttpdBufferSize, in httpd.h.
#include <chrono>
#include <cstddef>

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

namespace qb {

// A connection pumps for at most this long (looked at after every round: a round that lists a
// folder takes far longer than one that copies a file), and at most this many rounds, before it lets
// the other connections and the timers run; the loop takes socket events for as long at a time. Large enough
// that many concurrent downloads are not woken for every few rounds, small enough that
// HttpdPollOnce keeps to its time limit.
constexpr std::chrono::milliseconds kHttpdTurnTime{2};
constexpr int kHttpdRoundsPerTurn = 256;
// A handler call that did nothing (no byte written or consumed, reply not ended) is repeated at the
// next input or after this delay: the contract keeps calling it, the delay keeps it off the CPU.
constexpr std::chrono::milliseconds kHttpdIdleCallDelay{10};
// After a reply to a request that left bytes unread, they are drained this long so that closing
// does not reset the connection under the client's feet (a reset can destroy the reply the client
// has not read yet).
constexpr std::chrono::milliseconds kHttpdLingerTime{2000};

// Connections accepted at one wake of the listener before the others run.
constexpr int kHttpdAcceptsPerTurn = 64;
// Socket events taken from the epoll set at a time.
constexpr int kHttpdEventsPerTurn = 256;
// After accepting failed for want of descriptors or memory, it is tried again this much later.
constexpr std::chrono::milliseconds kHttpdAcceptRetry{100};
// Descriptors left to the rest of the process (standard streams, the toolkit, the advertisement)
// before the others are shared between connections and the files their requests open.
constexpr int kHttpdOtherDescriptors = 64;

// After connections closed, memory goes back to the system once the open ones are this much
// fewer than at their peak and no connection came for this long: under a steady load, freed pages
// would only be taken again at once.
constexpr int kHttpdTrimFraction = 4;
constexpr std::chrono::milliseconds kHttpdTrimDelay{250};
// Closed connections' blocks the pool keeps while connections come and go, and once the kit is quiet.
constexpr std::size_t kHttpdPoolKept = 64;
constexpr std::size_t kHttpdPoolKeptQuiet = 8;

}  // namespace qb
