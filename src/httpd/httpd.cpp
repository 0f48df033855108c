// The web-server kit's C entry points (httpd.h), over the server loop (HttpdLoop) and the
// connections (HttpdConnection).
#include "httpd.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "HttpdInternal.h"
#include "HttpdLoop.h"

namespace {

// Accepts only decimal digits, so signs, spaces and an empty text fail; 0 is rejected as a port.
bool ParsePort(const char* text, unsigned short& port) {
  if (!text || !*text) return false;
  unsigned long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + unsigned(*p - '0');
    // Checked after each digit, so a long digit string fails before `value` can overflow: "65536"
    // fails on its last digit.
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

qb::HttpdConnection* ConnectionOf(HttpdCallArgs* args) {
  return args ? static_cast<qb::HttpdConnection*>(args->Connection) : nullptr;
}

}  // namespace

HttpdContext* HttpdStart(int argc, const char* const* argv) {
  bool havePort = false;
  unsigned short port = 0;
  // Only "-ports" with a following value is accepted; any other argument, or "-ports" as the last
  // one, makes the start fail, and a later "-ports" overrides an earlier one.
  for (int i = 1; i < argc; ++i) {
    if (!argv || !argv[i]) break;
    if (std::strcmp(argv[i], "-ports") == 0 && i + 1 < argc) {
      if (!ParsePort(argv[++i], port)) return nullptr;
      havePort = true;
    } else {
      return nullptr;
    }
  }
  if (!havePort) return nullptr;
  std::unique_ptr<HttpdContext> ctx = qb::HttpdNewContext();
  // When listening fails, the unique_ptr frees the new context.
  if (!ctx || !qb::HttpdListen(*ctx, port)) return nullptr;
  return ctx.release();
}

bool HttpdAddUriHandler(HttpdContext* ctx, const char* pattern, HttpdHandler handler, void* userData) {
  if (!ctx || !pattern || !handler) return false;
  ctx->routes.push_back({pattern, handler, userData});
  return true;
}

bool HttpdAddIncludeFunction(HttpdContext* ctx, const char* name, HttpdHandler fn, void*) {
  // Succeeds when all three are non-null, but nothing is stored.
  return ctx && name && fn;
}

bool HttpdAddErrorHandler(HttpdContext* ctx, int status, HttpdHandler handler, void* userData) {
  if (!ctx || !handler) return false;
  // Only status 404 is kept; handlers for other statuses are accepted and ignored.
  if (status == 404) {
    ctx->notFound = handler;
    ctx->notFoundData = userData;
  }
  return true;
}

void HttpdPollOnce(HttpdContext* ctx, int timeoutMs) {
  if (ctx) qb::HttpdPoll(*ctx, timeoutMs);
}

void HttpdWake(HttpdContext* ctx) {
  if (ctx) qb::HttpdWakePoll(*ctx);
}

void HttpdStop(HttpdContext* ctx) {
  if (!ctx) return;
  // Shut down before the delete: the last handler calls that stopping makes still need the
  // context.
  qb::HttpdShutDown(*ctx);
  delete ctx;
}

const char* HttpdRequestVariable(HttpdCallArgs* args, const char* name) {
  const qb::HttpdConnection* c = ConnectionOf(args);
  if (!c || !name) return nullptr;
  if (std::strcmp(name, "REQUEST_METHOD") == 0) return c->Request().Method().c_str();
  if (std::strcmp(name, "REQUEST_URI") == 0) return c->Path().c_str();
  if (std::strcmp(name, "QUERY_STRING") == 0) return c->Query();
  return nullptr;
}

const char* HttpdRequestHeader(HttpdCallArgs* args, const char* name) {
  const qb::HttpdConnection* c = ConnectionOf(args);
  if (!c || !name) return nullptr;
  return c->Request().Header(name);
}

int HttpdPrint(HttpdCallArgs* args, const char* format, ...) {
  if (!args || !format || !args->OutData || args->OutUsed >= args->OutCapacity) return 0;
  const std::size_t room = args->OutCapacity - args->OutUsed;
  char* at = args->OutData + args->OutUsed;
  va_list ap;
  va_start(ap, format);
  va_list again;
  // The copy serves the second formatting pass, since the first vsnprintf uses up `ap`.
  va_copy(again, ap);
  // vsnprintf keeps one byte for its terminator; when the text fills the room exactly or more,
  // format it apart and copy what fits, so that no byte past the room is touched.
  const int n = std::vsnprintf(at, room, format, ap);
  va_end(ap);
  std::size_t written = 0;
  if (n >= 0 && std::size_t(n) < room) {
    written = std::size_t(n);
  } else if (n >= 0) {
    std::vector<char> whole(std::size_t(n) + 1);
    std::vsnprintf(whole.data(), whole.size(), format, again);
    written = room;
    std::memcpy(at, whole.data(), written);
  }
  va_end(again);
  args->OutUsed += static_cast<uint32_t>(written);
  return static_cast<int>(written);
}

void HttpdSetLimits(HttpdContext* ctx, const HttpdLimits& limits) {
  if (ctx) ctx->limits = limits;
}
