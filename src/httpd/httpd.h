#pragma once
// The embedded web-server kit: one thread polls it, every callback runs inside the poll (but for
// the last calls that HttpdStop makes, on the stopping thread), each connection has an input and
// an output buffer of 16384 bytes, and the handler writes its whole reply itself (status line
// included, or none at all) over as many calls as it needs.
#include <cstddef>
#include <cstdint>

struct HttpdContext;

// The per-call record handed to every handler.
struct HttpdCallArgs {
  void* Connection;        // the connection; handlers do not use it
  void* HandlerState;      // the request's own record: null at the first call, kept between calls
  void* HandlerData;       // the user data given at registration
  const char* InData;      // received request-body bytes not yet consumed
  uint32_t InLength;       // their number
  uint32_t InConsumed;     // set by the handler: bytes consumed; the rest is handed in again
  char* OutData;           // start of the free room in the output buffer
  uint32_t OutCapacity;    // size of that room
  uint32_t OutUsed;        // set by the handler: bytes written into the room
  uint32_t StatusBits;     // the flags below
};

enum : uint32_t {
  HttpdFlagReplyDone = 0x01,       // handler: the reply is complete
  HttpdFlagConnectionLost = 0x02,  // server: the connection ended first; this is the last call
  HttpdFlagBodyPending = 0x04,     // server: more request body is expected
  HttpdFlagInputFull = 0x08,       // server: the input buffer is full
  HttpdFlagIncludeTrue = 0x10,     // include function: the include's condition is true
  HttpdFlagPause = 0x20,           // handler: pause the calls for this connection
};

constexpr std::size_t HttpdBufferSize = 16384;

using HttpdHandler = void (*)(HttpdCallArgs* args);

// Options: "-ports" followed by the port as decimal text. Listens on every IPv4 interface.
// Returns null when it cannot listen (port taken, bad port text). The first start in a process
// raises its soft open-file limit to the hard limit: every connection holds a descriptor. Of the
// descriptors that limit allows, a few are left to the rest of the process, and half of the others
// to connections: the other half stays for the files and folders their requests open.
HttpdContext* HttpdStart(int argc, const char* const* argv);

// "/*" registers `handler` for every request whose path begins with "/".
bool HttpdAddUriHandler(HttpdContext* ctx, const char* pattern, HttpdHandler handler, void* userData);
// Accepts a server-side include function and keeps nothing: the kit serves no pages of its own,
// so it never processes an include.
bool HttpdAddIncludeFunction(HttpdContext* ctx, const char* name, HttpdHandler fn, void* userData);
// The handler of status 404: also the reply to a path that does not begin with "/".
bool HttpdAddErrorHandler(HttpdContext* ctx, int status, HttpdHandler handler, void* userData);

// Waits at most about `timeoutMs` for activity, serves it, and returns. Every callback runs inside.
// An unfinished reply whose output buffer has room is continued at once. A call that neither
// wrote nor consumed a byte (or that set HttpdFlagPause) is repeated when more input arrives, and
// otherwise after a short delay, so a handler that waits costs no busy loop.
// Requests that are malformed (400), whose head exceeds 16384 bytes (431) or whose head is not
// complete 30 s after the connection (408) get the kit's own short reply and never reach a handler.
// A request body that moves no byte for 60 s, or a reply that the client does not read for 60 s,
// ends the connection as lost. One client address holds at most 64 connections at a time; further
// ones are closed at once. When the connection budget is full, a new connection takes the place of
// the one that has waited longest for its request head. (The numbers live in HttpdInternal.h.)
// A request with "Expect: 100-continue" whose body is still to come gets "HTTP/1.1 100 Continue"
// ahead of the handler's reply when the handler's first call leaves the reply open (it will read).
void HttpdPollOnce(HttpdContext* ctx, int timeoutMs);

// Any thread: makes the HttpdPollOnce under way, or else the next one, return at once.
void HttpdWake(HttpdContext* ctx);

// Closes the listener and every connection and releases the context. Each unfinished reply gets one
// more handler call with HttpdFlagConnectionLost alone, on the calling thread; none after it returns.
void HttpdStop(HttpdContext* ctx);

// "REQUEST_METHOD", "REQUEST_URI" (the cleaned path) or "QUERY_STRING" (null without a query).
const char* HttpdRequestVariable(HttpdCallArgs* args, const char* name);
// The value of a request header, its name compared without case; null when missing.
const char* HttpdRequestHeader(HttpdCallArgs* args, const char* name);
// printf-style into the free room; what does not fit is cut silently. Returns the bytes written.
int HttpdPrint(HttpdCallArgs* args, const char* format, ...) __attribute__((format(printf, 2, 3)));
