#include "HTTPServer.h"

#include "HttpdInternal.h"
#include "ServiceAdvertiser.h"

#include <nglConsole.h>

#include <string>
#include <vector>

namespace qb {

namespace {

// An upload's temporary file unchanged for longer than the web-server kit lets a body move no byte,
// and a margin, belongs to no live upload: a killed run left it.
constexpr int64_t kLeftoverPartSeconds = HttpdLimits{}.bodyIdleMs / 1000 + 60;

// Advertisements last until the process ends. The advertisers are kept here, never deleted, so
// that they stay reachable (and leak checkers see no leak).
void KeepAdvertiser(ServiceAdvertiser* advertiser) {
  static nglCriticalSection lock;
  static auto* list = new std::vector<ServiceAdvertiser*>;
  nglCriticalSectionGuard guard(lock);
  list->push_back(advertiser);
}

}  // namespace

HTTPServer::HTTPServer(uint16_t port, const nglPath& sharedPath, const nglPath& uploadPath)
    : mPort(port), mSharedPath(sharedPath), mUploadPath(uploadPath) {}

HTTPServer::~HTTPServer() {
  Stop();
  // The web-server kit's last calls have closed what they reached; whatever is left goes now, so
  // that no upload leaves its temporary file behind.
  CloseAll();
  nglCriticalSectionGuard guard(mLock);
  delete mpVolume;
  mpVolume = nullptr;
}

void HTTPServer::NewVolume() {
  delete mpVolume;
  mpVolume = new nglNativeVolume(QStringLiteral("Quillbox"), mSharedPath);
  ++mVolumeGeneration;
}

bool HTTPServer::Init() {
  QByteArray upload;
  {
    nglCriticalSectionGuard guard(mLock);
    if (!IsFolder(mSharedPath) || !IsFolder(mUploadPath)) return false;
    NewVolume();
    upload = mUploadPath.NativePath();
  }
  nglIOFile::RemoveLeftovers(upload, kLeftoverPartSeconds);

  const std::string port = std::to_string(unsigned(mPort));
  const char* const argv[] = {"Quillbox", "-ports", port.c_str(), nullptr};
  mpContext = HttpdStart(4, argv);
  if (!mpContext) return false;

  HttpdAddUriHandler(mpContext, "/*", &HandleRequest, this);
  HttpdAddIncludeFunction(mpContext, "true", &SsiTrue, nullptr);
  HttpdAddIncludeFunction(mpContext, "false", &SsiFalse, nullptr);
  HttpdAddIncludeFunction(mpContext, "print_stuff", &SsiPrintStuff, nullptr);
  HttpdAddErrorHandler(mpContext, 404, &SendNotFound, nullptr);

  auto* advertiser = new ServiceAdvertiser(mPort);
  KeepAdvertiser(advertiser);
  advertiser->Register();

  nglKernel::AppConsole().Print("[HTTPd] Server Started on port %u\n", unsigned(mPort));
  mRunning = true;
  return true;
}

void HTTPServer::ThreadMain() { Run(); }

void HTTPServer::Run() {
  while (mRunning) HttpdPollOnce(mpContext, 1000);
}

void HTTPServer::Stop() {
  mRunning = false;
  // The poll under way returns now rather than at its time-out.
  if (mpContext) HttpdWake(mpContext);
  Join();
  if (mpContext) {
    HttpdStop(mpContext);
    mpContext = nullptr;
  }
}

bool HTTPServer::Restart() {
  Stop();
  const bool ok = Init();
  if (ok) Launch();
  return ok;
}

bool HTTPServer::SetSharedPath(const nglPath& path) {
  if (!IsFolder(path)) return false;
  nglCriticalSectionGuard guard(mLock);
  mSharedPath = path;
  NewVolume();
  return true;
}

bool HTTPServer::SetUploadPath(const nglPath& path) {
  if (!IsFolder(path)) return false;
  {
    nglCriticalSectionGuard guard(mLock);
    mUploadPath = path;
  }
  nglIOFile::RemoveLeftovers(path.NativePath(), kLeftoverPartSeconds);
  return true;
}

// Stream handles. They run on the server thread only (or on the stopping thread once it has
// ended), so the two maps take no lock.

uint32_t HTTPServer::OpenForReading(const nglPath& path) {
  if (!mpVolume) return 0;
  std::unique_ptr<nglIFile> stream = mpVolume->OpenForReading(path);
  if (!stream) return 0;
  const uint32_t handle = NewHandle();
  mReadStreams[handle] = std::move(stream);
  return handle;
}

uint32_t HTTPServer::OpenForWriting(const nglPath& path) {
  nglPath full;
  {
    nglCriticalSectionGuard guard(mLock);
    if (!HasDotSegment(path)) full = mUploadPath + path;
  }
  if (full.IsEmpty()) return 0;
  std::unique_ptr<nglIOFile> stream = nglIOFile::Create(full.NativePath());
  if (!stream) return 0;
  const uint32_t handle = NewHandle();
  mWriteStreams[handle] = std::move(stream);
  return handle;
}

int64_t HTTPServer::BytesAvailable(uint32_t handle) {
  const auto it = mReadStreams.find(handle);
  return it == mReadStreams.end() ? 0 : it->second->BytesLeft();
}

bool HTTPServer::CloseRead(uint32_t handle) { return mReadStreams.erase(handle) != 0; }

bool HTTPServer::CloseWrite(uint32_t handle) { return mWriteStreams.erase(handle) != 0; }

bool HTTPServer::CommitWrite(uint32_t handle) {
  const auto it = mWriteStreams.find(handle);
  if (it == mWriteStreams.end()) return false;
  const bool ok = it->second->Commit();
  mWriteStreams.erase(it);
  return ok;
}

int64_t HTTPServer::Read(uint32_t handle, void* buffer, int64_t size) {
  const auto it = mReadStreams.find(handle);
  if (it == mReadStreams.end()) return -1;
  int64_t count = size;
  bool atEnd = false;
  const int64_t left = it->second->BytesLeft();
  if (size > left) {
    count = left < 0 ? 0 : left;
    atEnd = true;
  }
  const int64_t done = it->second->ReadBlock(buffer, count);
  if (done != count) {
    mReadStreams.erase(it);
    return -1;
  }
  if (atEnd) mReadStreams.erase(it);
  return done;
}

int64_t HTTPServer::Write(uint32_t handle, const void* data, int64_t size) {
  const auto it = mWriteStreams.find(handle);
  if (it == mWriteStreams.end()) return -1;
  if (it->second->WriteBlock(data, size) == size) return size;
  mWriteStreams.erase(it);
  return -1;
}

void HTTPServer::CloseAll() {
  mReadStreams.clear();
  mWriteStreams.clear();
}

}  // namespace qb
