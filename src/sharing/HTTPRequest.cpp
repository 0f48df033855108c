// The request handler: folder listings, downloads and uploads, called by the web-server kit on
// the server thread, one call at a time, until a reply is marked done.
#include "HTTPServer.h"

#include <FileTypes.h>


#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace qb {

namespace {

const char kNotFoundReply[] =
    "HTTP/1.1 404 OK\r\n"
    "Content-Type: text/html\r\n\r\n"
    "<html><head><title>Error</title></head><body><h2>File not found</h2></body></html>";

// Neither GET nor POST: no body, and the methods that are served.
const char kOtherMethodReply[] =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Length: 0\r\n\r\n";

// A listing refused for want of memory (the listing budget is spent), or a file or folder that
// cannot be opened for want of descriptors: the client may ask again later.
const char kBusyReply[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\n"
    "Service Unavailable\n";

// The process or the system has no descriptor left.
bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

const char kListingHead[] = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
const char kUploadHead[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

// What a request keeps between calls, in HttpdCallArgs::HandlerState. Its destructor closes the
// stream it holds (an unfinished upload loses its temporary file; the target stays as it was), so
// that a record is only ever deleted, through ReleaseState or EndReply.
class RequestState {
 public:
  explicit RequestState(HTTPServer* server) : mServer(server) {}
  virtual ~RequestState() = default;
  RequestState(const RequestState&) = delete;
  RequestState& operator=(const RequestState&) = delete;
  // A later call of the same request.
  virtual void Continue(HttpdCallArgs* args) = 0;

 protected:
  HTTPServer* const mServer;
};

// Deletes the request's record, which closes its stream.
void ReleaseState(HttpdCallArgs* args) {
  delete static_cast<RequestState*>(args->HandlerState);
  args->HandlerState = nullptr;
}

// The one way a reply ends: the record goes, `text` (if any) is the reply's last bytes, and the
// web-server kit is told that the reply is complete.
void EndReply(HttpdCallArgs* args, const char* text = nullptr) {
  ReleaseState(args);
  if (text) HttpdPrint(args, "%s", text);
  args->StatusBits |= HttpdFlagReplyDone;
}

uint32_t Room(const HttpdCallArgs* args) { return args->OutCapacity - args->OutUsed; }

// A listing goes out a slice per call, each as large as the room of that call: its folder stays
// open in between, and a client that does not read stops its folder's reading until it does.
class ListingState : public RequestState {
 public:
  ListingState(HTTPServer* server, std::unique_ptr<ListingText> listing)
      : RequestState(server), mListing(std::move(listing)) {}
  void Continue(HttpdCallArgs* args) override {
    args->OutUsed += uint32_t(mServer->ListDirectory(mListing.get(), args->OutData + args->OutUsed, Room(args)));
    if (mListing->Done()) EndReply(args);
  }

 private:
  std::unique_ptr<ListingText> mListing;
};

class SendState : public RequestState {
 public:
  SendState(HTTPServer* server, uint32_t handle) : RequestState(server), mHandle(handle) {}
  ~SendState() override { mServer->CloseRead(mHandle); }
  void Continue(HttpdCallArgs* args) override;
  uint32_t Handle() const { return mHandle; }
  // The request path mapped onto the Shared folder, and the mapping it was made with: the
  // download's later calls look the path up again without mapping it anew.
  QByteArray mappedPath;
  uint64_t generation = 0;

 private:
  const uint32_t mHandle;
};

class UploadState : public RequestState {
 public:
  UploadState(HTTPServer* server, uint32_t handle, uint64_t expected)
      : RequestState(server), handle(handle), expected(expected) {}
  ~UploadState() override {
    if (handle) mServer->CloseWrite(handle);
  }
  void Continue(HttpdCallArgs* args) override;
  uint32_t handle;  // 0 once the file has been committed
  const uint64_t expected;
  uint64_t written = 0;
};

bool SendFile(const nglPath& path, HttpdCallArgs* args, HTTPServer* server) NGL_REQUIRES(server->GetLock());
bool BeginListing(HttpdCallArgs* args, HTTPServer* server, const nglString& path) NGL_REQUIRES(server->GetLock());
bool ReceiveUpload(HttpdCallArgs* args, HTTPServer* server, const nglPath& path) NGL_REQUIRES(!server->GetLock());

// strtoul-like over 64 bits: leading white space, then digits up to the first other character;
// 0 without a digit, the largest value when it is larger.
uint64_t ParseLength(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; *text >= '0' && *text <= '9'; ++text) {
    const uint64_t digit = uint64_t(*text - '0');
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

// The listing's first call, under the lock: the folder is opened and the request gets its
// record. False when the reply has ended already (503: no descriptor for the folder); otherwise
// the caller writes the first slice once it has let the lock go.
bool BeginListing(HttpdCallArgs* args, HTTPServer* server, const nglString& path) {
  std::unique_ptr<ListingText> listing = server->OpenListing(path, kListingHead);
  if (listing->OutOfDescriptors()) {
    EndReply(args, kBusyReply);
    return false;
  }
  args->HandlerState = static_cast<RequestState*>(new ListingState(server, std::move(listing)));
  return true;
}

// One call of a download. Once the header is out, nothing but the file's bytes follows: a
// download that cannot go on ends its reply short, and the client sees a failed transfer.
bool SendFile(const nglPath& path, HttpdCallArgs* args, HTTPServer* server) {
  auto* state = static_cast<SendState*>(static_cast<RequestState*>(args->HandlerState));
  if (!state) {
    errno = 0;
    const uint32_t handle = server->OpenForReading(path);
    if (!handle) {
      EndReply(args, OutOfDescriptors(errno) ? kBusyReply : kNotFoundReply);
      return false;
    }
    state = new SendState(server, handle);
    args->HandlerState = static_cast<RequestState*>(state);
    const unsigned long long length = (unsigned long long)server->BytesAvailable(handle);
    HttpdPrint(args, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %llu\r\n\r\n", length);
  }
  const uint32_t room = Room(args);
  const int64_t n = server->Read(state->Handle(), args->OutData + args->OutUsed, int64_t(room));
  if (n < 0) {
    EndReply(args);
    return false;
  }
  args->OutUsed += uint32_t(n);
  if (n < int64_t(room)) EndReply(args);
  return true;
}

// A later call of a download: the path is asked for again, under the lock, against the mapping
// of this moment. While it is still a file the download goes on from its open handle; otherwise
// it ends short.
void SendState::Continue(HttpdCallArgs* args) {
  HTTPServer* server = mServer;
  nglCriticalSectionGuard guard(server->GetLock());
  if (generation != server->GetVolumeGeneration()) {
    const char* pathText = HttpdRequestVariable(args, "REQUEST_URI");
    nglNativeVolume* volume = server->GetVolume();
    mappedPath =
        volume ? volume->MapPath(nglPath(QString::fromUtf8(pathText ? pathText : ""))).NativePath() : QByteArray();
    generation = server->GetVolumeGeneration();
  }
  struct stat st;
  if (!mappedPath.isEmpty() && ::stat(mappedPath.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
    SendFile(nglPath(), args, server);
  else
    EndReply(args);  // this record is gone now
}

bool ReceiveUpload(HttpdCallArgs* args, HTTPServer* server, const nglPath& path) {
  const char* lengthText = HttpdRequestHeader(args, "Content-Length");
  if (!lengthText) {
    EndReply(args, "NO");
    return false;
  }
  auto* state = static_cast<UploadState*>(static_cast<RequestState*>(args->HandlerState));
  if (!state) {
    const uint64_t expected = ParseLength(lengthText);
    errno = 0;
    const uint32_t handle = server->OpenForWriting(path);
    if (!handle && OutOfDescriptors(errno)) {
      EndReply(args, kBusyReply);
      return false;
    }
    HttpdPrint(args, "%s", kUploadHead);
    if (!handle) {
      EndReply(args, "NO");
      return false;
    }
    // The body bytes of this call stay in the input buffer and come again at the next call.
    args->HandlerState = static_cast<RequestState*>(new UploadState(server, handle, expected));
    return true;
  }
  if (server->Write(state->handle, args->InData, int64_t(args->InLength)) < 0) {
    EndReply(args, "NO");
    return false;
  }
  state->written += args->InLength;
  args->InConsumed = args->InLength;
  if (state->written < state->expected) return true;

  const bool stored = server->CommitWrite(state->handle);
  state->handle = 0;
  EndReply(args, stored ? "YES" : "NO");
  return stored;
}

void UploadState::Continue(HttpdCallArgs* args) { ReceiveUpload(args, mServer, nglPath()); }

}  // namespace

void HandleRequest(HttpdCallArgs* args) {
  auto* server = static_cast<HTTPServer*>(args->HandlerData);

  if (args->StatusBits & HttpdFlagConnectionLost) {
    ReleaseState(args);
    return;
  }
  if (auto* state = static_cast<RequestState*>(args->HandlerState)) {
    state->Continue(args);
    return;
  }

  const char* methodText = HttpdRequestVariable(args, "REQUEST_METHOD");
  const char* pathText = HttpdRequestVariable(args, "REQUEST_URI");
  const nglString method = QString::fromUtf8(methodText ? methodText : "").toUpper();
  const nglString pathString = QString::fromUtf8(pathText ? pathText : "");
  const nglPath path(pathString);

  if (method == QLatin1String("GET")) {
    bool listing = false;
    {
      nglCriticalSectionGuard guard(server->GetLock());
      nglPathStatus status;
      nglNativeVolume* volume = server->GetVolume();
      if (volume) volume->QueryPathStatus(path, status);
      const QByteArray name = status.Present && !status.IsFile ? pathString.toUtf8() : QByteArray();
      if (!status.Present) {
        EndReply(args, kNotFoundReply);
      } else if (status.IsFile) {
        if (SendFile(path, args, server) && args->HandlerState) {
          auto* send = static_cast<SendState*>(static_cast<RequestState*>(args->HandlerState));
          send->mappedPath = volume->MapPath(path).NativePath();
          send->generation = server->GetVolumeGeneration();
        }
      } else if (!IsListableName(name.constData(), std::size_t(name.size()))) {
        // A folder whose name no listing can carry is never listed, so it cannot be listed either.
        EndReply(args, kNotFoundReply);
      } else {
        listing = BeginListing(args, server, pathString);
      }
    }
    // The listing's first slice, without the lock, as every later one.
    if (listing) static_cast<RequestState*>(args->HandlerState)->Continue(args);
  } else if (method == QLatin1String("POST")) {
    ReceiveUpload(args, server, path);
  } else {
    EndReply(args, kOtherMethodReply);
  }
}

bool IsSharedFileType(const nglPath& path) { return IsSharedExtension(path.FileExtension()); }

void SendNotFound(HttpdCallArgs* args) { EndReply(args, kNotFoundReply); }

void SsiTrue(HttpdCallArgs* args) { args->StatusBits |= HttpdFlagIncludeTrue; }

void SsiFalse(HttpdCallArgs*) {}

void SsiPrintStuff(HttpdCallArgs* args) { args->StatusBits |= HttpdFlagReplyDone; }

}  // namespace qb
