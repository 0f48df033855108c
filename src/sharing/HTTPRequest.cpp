// The request handler: folder listings, downloads and uploads, called by the web-server kit on
// the server thread, one call at a time, until a reply is marked done.
#include "HTTPServer.h"

#include <QStringList>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace qb {

namespace {

// What a request keeps between calls, in HttpdCallArgs::HandlerState.
struct RequestState {
  enum Kind { Listing, Send, Upload };
  explicit RequestState(Kind k) : kind(k) {}
  Kind kind;
};

// A listing longer than the output buffer goes out over several calls.
struct ListingState : RequestState {
  ListingState() : RequestState(Listing) {}
  QByteArray text;
  int sent = 0;
};

struct SendState : RequestState {
  SendState() : RequestState(Send) {}
  uint32_t handle = 0;
  // The request path mapped onto the Shared folder, and the mapping it was made with: the
  // download's later calls look the path up again without mapping it anew.
  QByteArray mappedPath;
  uint64_t generation = 0;
};

struct UploadState : RequestState {
  UploadState() : RequestState(Upload) {}
  uint32_t handle = 0;
  uint64_t expected = 0;
  uint64_t written = 0;
};

const char kNotFoundStatus[] = "HTTP/1.1 404 OK\r\n";
const char kNotFoundHeader[] = "Content-Type: text/html\r\n\r\n";
const char kNotFoundPage[] = "<html><head><title>Error</title></head><body><h2>File not found</h2></body></html>";

// Neither GET nor POST: no body, and the methods that are served.
const char kOtherMethodReply[] =
    "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Length: 0\r\n\r\n";

uint32_t Room(const HttpdCallArgs* args) { return args->OutCapacity - args->OutUsed; }

// Copies as much of `bytes` from `offset` as fits into the free room; returns how much.
int PutBytes(HttpdCallArgs* args, const QByteArray& bytes, int offset) {
  const uint32_t n = std::min<uint32_t>(Room(args), uint32_t(bytes.size() - offset));
  std::memcpy(args->OutData + args->OutUsed, bytes.constData() + offset, n);
  args->OutUsed += n;
  return int(n);
}

// Closes whatever stream the request holds and releases its record. An unfinished upload loses
// its temporary file; the target stays as it was.
void ReleaseState(HttpdCallArgs* args, HTTPServer* server) {
  auto* state = static_cast<RequestState*>(args->HandlerState);
  if (!state) return;
  switch (state->kind) {
    case RequestState::Listing:
      delete static_cast<ListingState*>(state);
      break;
    case RequestState::Send:
      server->CloseRead(static_cast<SendState*>(state)->handle);
      delete static_cast<SendState*>(state);
      break;
    case RequestState::Upload:
      server->CloseWrite(static_cast<UploadState*>(state)->handle);
      delete static_cast<UploadState*>(state);
      break;
  }
  args->HandlerState = nullptr;
}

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

void ContinueListing(HttpdCallArgs* args, ListingState* state) {
  state->sent += PutBytes(args, state->text, state->sent);
  if (state->sent == state->text.size()) {
    delete state;
    args->HandlerState = nullptr;
    args->StatusBits |= HttpdFlagReplyDone;
  }
}

void SendListing(HttpdCallArgs* args, HTTPServer* server, const nglString& path) {
  nuiXML doc(QStringLiteral("dir"));
  doc.PutAttribute(QStringLiteral("name"), path);
  server->ListDirectory(path, server->GetVolume(), &doc);
  auto* state = new ListingState;
  state->text = QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n") + doc.DocumentText("\n");
  args->HandlerState = state;
  ContinueListing(args, state);
}

// One call of a download. Once the header is out, nothing but the file's bytes follows: a
// download that cannot go on ends its reply short, and the client sees a failed transfer.
bool SendFile(const nglPath& path, HttpdCallArgs* args, HTTPServer* server) {
  auto* state = static_cast<SendState*>(args->HandlerState);
  if (!state) {
    const uint32_t handle = server->OpenForReading(path);
    if (!handle) {
      SendNotFound(args);
      return false;
    }
    state = new SendState;
    state->handle = handle;
    args->HandlerState = state;
    const unsigned long long length = (unsigned long long)server->BytesAvailable(handle);
    HttpdPrint(args, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %llu\r\n\r\n", length);
  }
  const uint32_t room = Room(args);
  const int64_t n = server->Read(state->handle, args->OutData + args->OutUsed, int64_t(room));
  if (n < 0) {
    ReleaseState(args, server);
    args->StatusBits |= HttpdFlagReplyDone;
    return false;
  }
  args->OutUsed += uint32_t(n);
  if (n < int64_t(room)) {
    ReleaseState(args, server);
    args->StatusBits |= HttpdFlagReplyDone;
  }
  return true;
}

bool ReceiveUpload(HttpdCallArgs* args, HTTPServer* server, const nglPath& path) {
  const char* lengthText = HttpdRequestHeader(args, "Content-Length");
  if (!lengthText) {
    ReleaseState(args, server);
    HttpdPrint(args, "%s", "NO");
    args->StatusBits |= HttpdFlagReplyDone;
    return false;
  }
  auto* state = static_cast<UploadState*>(args->HandlerState);
  if (!state) {
    state = new UploadState;
    state->expected = ParseLength(lengthText);
    HttpdPrint(args, "%s", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    state->handle = server->OpenForWriting(path);
    if (!state->handle) {
      delete state;
      HttpdPrint(args, "%s", "NO");
      args->StatusBits |= HttpdFlagReplyDone;
      return false;
    }
    // The body bytes of this call stay in the input buffer and come again at the next call.
    args->HandlerState = state;
    return true;
  }
  if (server->Write(state->handle, args->InData, int64_t(args->InLength)) < 0) {
    ReleaseState(args, server);
    HttpdPrint(args, "%s", "NO");
    args->StatusBits |= HttpdFlagReplyDone;
    return false;
  }
  state->written += args->InLength;
  args->InConsumed = args->InLength;
  if (state->written < state->expected) return true;

  const uint32_t handle = state->handle;
  delete state;
  args->HandlerState = nullptr;
  const bool stored = server->CommitWrite(handle);
  HttpdPrint(args, "%s", stored ? "YES" : "NO");
  args->StatusBits |= HttpdFlagReplyDone;
  return stored;
}

// A later call of a download: the path is asked for again, under the lock, against the mapping
// of this moment. While it is still a file the download goes on from its open handle; otherwise
// it ends short.
void ContinueDownload(HttpdCallArgs* args, HTTPServer* server, SendState* state) {
  server->Lock();
  if (state->generation != server->GetVolumeGeneration()) {
    const char* pathText = HttpdRequestVariable(args, "REQUEST_URI");
    nglNativeVolume* volume = server->GetVolume();
    state->mappedPath =
        volume ? volume->MapPath(nglPath(QString::fromUtf8(pathText ? pathText : ""))).NativePath() : QByteArray();
    state->generation = server->GetVolumeGeneration();
  }
  struct stat st;
  const bool isFile =
      !state->mappedPath.isEmpty() && ::stat(state->mappedPath.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
  if (isFile) {
    SendFile(nglPath(), args, server);
  } else {
    ReleaseState(args, server);
    args->StatusBits |= HttpdFlagReplyDone;
  }
  server->Unlock();
}

}  // namespace

void HandleRequest(HttpdCallArgs* args) {
  auto* server = static_cast<HTTPServer*>(args->HandlerData);

  if (args->StatusBits & HttpdFlagConnectionLost) {
    ReleaseState(args, server);
    return;
  }
  auto* state = static_cast<RequestState*>(args->HandlerState);
  if (state && state->kind == RequestState::Listing) {
    ContinueListing(args, static_cast<ListingState*>(state));
    return;
  }
  if (state && state->kind == RequestState::Send) {
    ContinueDownload(args, server, static_cast<SendState*>(state));
    return;
  }

  const char* methodText = HttpdRequestVariable(args, "REQUEST_METHOD");
  const char* pathText = HttpdRequestVariable(args, "REQUEST_URI");
  const nglString method = QString::fromUtf8(methodText ? methodText : "").toUpper();
  const nglString pathString = QString::fromUtf8(pathText ? pathText : "");
  const nglPath path(pathString);

  if (method == QLatin1String("GET")) {
    server->Lock();
    nglPathStatus status;
    nglNativeVolume* volume = server->GetVolume();
    if (volume) volume->QueryPathStatus(path, status);
    if (!status.Present) {
      SendNotFound(args);
    } else if (status.IsFile) {
      if (SendFile(path, args, server) && args->HandlerState) {
        auto* send = static_cast<SendState*>(args->HandlerState);
        send->mappedPath = volume->MapPath(path).NativePath();
        send->generation = server->GetVolumeGeneration();
      }
    } else {
      SendListing(args, server, pathString);
    }
    server->Unlock();
  } else if (method == QLatin1String("POST")) {
    ReceiveUpload(args, server, path);
  } else {
    ReleaseState(args, server);
    HttpdPrint(args, "%s", kOtherMethodReply);
    args->StatusBits |= HttpdFlagReplyDone;
  }
}

void HTTPServer::ListDirectory(const nglString& path, nglNativeVolume* volume, nuiXMLNode* parent) {
  if (!volume) return;
  std::list<nglNativeVolume::Entry> entries;
  volume->ListEntries(nglPath(path), entries);
  const nglPath root = volume->RootFolder();
  for (const nglNativeVolume::Entry& entry : entries) {
    const QString relative = entry.path.ToRelative(root);
    if (!entry.status.Present || !entry.readable) continue;
    // Hidden names are hidden at the root only: below it the relative path starts with a folder.
    if (relative.startsWith(QLatin1Char('.'))) continue;
    QString kind;
    if (entry.status.IsFile) {
      if (!IsSharedFileType(entry.path)) continue;
      kind = QStringLiteral("file");
    } else {
      kind = QStringLiteral("directory");
    }
    auto* node = new nuiXMLNode(kind);
    node->PutAttribute(QStringLiteral("name"), nglPath(relative).LastComponent());
    parent->AttachChild(node);
  }
}

bool IsSharedFileType(const nglPath& path) {
  const QString extension = path.FileExtension().toLower();
  static const QStringList types = QStringLiteral("zv.zvk.zvkz.zvs.aiff.aif.wave.wav").split(QLatin1Char('.'));
  return types.contains(extension);
}

void SendNotFound(HttpdCallArgs* args) {
  HttpdPrint(args, "%s", kNotFoundStatus);
  HttpdPrint(args, "%s", kNotFoundHeader);
  HttpdPrint(args, "%s", kNotFoundPage);
  args->StatusBits |= HttpdFlagReplyDone;
}

void SsiTrue(HttpdCallArgs* args) { args->StatusBits |= HttpdFlagIncludeTrue; }

void SsiFalse(HttpdCallArgs*) {}

void SsiPrintStuff(HttpdCallArgs* args) { args->StatusBits |= HttpdFlagReplyDone; }

}  // namespace qb
