// libFuzzer target over the kit's request reader and path cleaning, and over a whole connection
// (the handler's calls, the reply's short writes and the end of input included) driven through its
// transport and a test clock, without a socket. The first two bytes choose how the rest arrives
// (piece size, and the time that passes before each piece: ten milliseconds a byte, so that the
// idle calls and the limits come in) and how much the handler side consumes per call (also the
// most a send takes); the rest is the bytes a client sends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HttpdRequest.h"
#include "HttpdScript.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckCleaned(std::string_view target) {
  std::string path, query;
  bool hasQuery = false;
  qb::HttpdCleanTarget(target, path, query, hasQuery);
  Check(path.size() <= target.size());
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') {
      const char next = path[i + 1];
      Check(next != '.' && next != '/' && next != '\\');
    }
  }
  if (qb::HttpdIsServablePath(path)) {
    Check(path[0] == '/');
    Check(path.find('\0') == std::string::npos);
    Check(path.find("/..") == std::string::npos && path.find("\\..") == std::string::npos);
  }
}

// A handler that takes `take` body bytes per call and answers once the body is whole; it checks
// the calls it gets against the contract.
struct FuzzHandler {
  uint32_t take = 1;
  bool ended = false;  // the reply was done, or the connection-lost call came
  uint64_t consumed = 0;

  static void Call(HttpdCallArgs* a) {
    auto* h = static_cast<FuzzHandler*>(a->HandlerData);
    Check(!h->ended);
    Check(a->InLength <= HttpdBufferSize && a->OutCapacity <= HttpdBufferSize && a->OutUsed == 0);
    if (a->StatusBits & HttpdFlagConnectionLost) {
      Check(a->OutCapacity == 0);
      h->ended = true;
      return;
    }
    CheckCleaned(HttpdRequestVariable(a, "REQUEST_URI"));
    const uint32_t n = h->take < a->InLength ? h->take : a->InLength;
    h->consumed += n;
    a->InConsumed = n;
    if (n > 0 && a->OutCapacity > 0) {
      a->OutData[0] = '.';
      a->OutUsed = 1;
    }
    if (!(a->StatusBits & HttpdFlagBodyPending) && n == a->InLength) {
      HttpdPrint(a, "done %llu", static_cast<unsigned long long>(h->consumed));
      a->StatusBits |= HttpdFlagReplyDone;
      h->ended = true;
    }
  }
};

// The whole connection: the bytes arrive in pieces of `step`, each after `step` * 10 ms, and each
// send takes at most `take`.
void DriveConnection(const char* bytes, std::size_t length, std::size_t step, uint32_t take) {
  FuzzHandler h;
  h.take = take;
  qbtest::ScriptedConnection s(&FuzzHandler::Call, &h);
  Check(s.ctx != nullptr);
  s.transport.sendMax = take;
  std::size_t at = std::min(step, length);
  s.transport.in.assign(bytes, at);
  s.Open();
  const std::chrono::milliseconds pause(step * 10);
  while (at < length) {
    s.Pass(pause);
    const std::size_t n = std::min(step, length - at);
    s.Send(std::string(bytes + at, n));
    at += n;
  }
  s.Send(std::string(), true);
  // Every road ends once the client has ended: the reply goes out, or the connection is lost.
  for (int i = 0; i < 100000 && !s.Closed(); ++i) s.Wake(EPOLLOUT);
  Check(s.Closed());
  Check(h.consumed <= length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t step = 1 + data[0] * 97u;
  const uint32_t take = data[1] == 0 ? 16384u : data[1] * 61u;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const std::size_t length = size - 2;

  CheckCleaned(std::string_view(bytes, length));

  qb::HttpdRequestReader reader;
  std::size_t at = 0;
  uint64_t bodyBytes = 0;
  bool cleaned = false;
  for (;;) {
    if (reader.GetFailure() != qb::HttpdRequestReader::Failure::None) break;
    if (reader.HeadDone() && !cleaned) {
      cleaned = true;
      CheckCleaned(reader.Target());
      (void)reader.Header("Content-Length");
    }
    Check(reader.InLength() <= HttpdBufferSize);
    if (reader.HeadDone() && reader.InLength() > 0) {
      const uint32_t n = take < reader.InLength() ? take : reader.InLength();
      bodyBytes += n;
      reader.Consume(n);
      continue;
    }
    if (reader.MessageDone() || at == length) break;
    std::size_t n = reader.ReceiveRoom();
    if (n > step) n = step;
    if (n > length - at) n = length - at;
    if (n == 0) break;
    std::memcpy(reader.ReceiveSpace(), bytes + at, n);
    at += n;
    reader.Received(n);
  }
  Check(bodyBytes <= length);

  DriveConnection(bytes, length, step, take);
  return 0;
}
