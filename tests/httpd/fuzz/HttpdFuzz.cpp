// libFuzzer target over the kit's request reader and path cleaning. The first two bytes choose how
// the rest arrives (piece size) and how much the handler side consumes per call; the rest is the
// bytes a client sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HttpdRequest.h"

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
    std::size_t n = reader.RawRoom();
    if (n > step) n = step;
    if (n > length - at) n = length - at;
    if (n == 0) break;
    std::memcpy(reader.RawSpace(), bytes + at, n);
    at += n;
    reader.RawAppended(n);
  }
  Check(bodyBytes <= length);
  return 0;
}
