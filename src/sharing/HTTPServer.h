#pragma once
// The sharing service's server object: the web-server kit on a port of its own, the Shared and
// Upload folders, the stream handles of running transfers, and the thread that polls the
// web-server kit.
#include "ListingText.h"
#include "nglFile.h"
#include "nglIOFile.h"

#include <httpd.h>
#include <nglNativeVolume.h>
#include <nglPath.h>
#include <nglString.h>
#include <nglThread.h>

#include <QByteArray>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace qb {

class HTTPServer : public nglThread {
 public:
  HTTPServer(uint16_t port, const nglPath& sharedPath, const nglPath& uploadPath);
  ~HTTPServer() override;
  void ThreadMain() override;

  // Checks both folders, starts the web-server kit and advertises it. The caller then launches
  // the thread.
  virtual bool Init() NGL_REQUIRES(!mLock);
  // Stop, Init, and when Init succeeded a new thread.
  virtual bool Restart() NGL_REQUIRES(!mLock);

  // Stream handles of running transfers. 0 names no stream; no number is handed out twice.
  // They run on the server thread (or on the stopping thread once it has ended): the two stream
  // maps are never shared and take no lock.
  virtual uint32_t OpenForReading(const nglPath& path) NGL_REQUIRES(mLock);
  // Reads the Upload folder under the lock and opens the file outside it.
  virtual uint32_t OpenForWriting(const nglPath& path) NGL_REQUIRES(!mLock);
  virtual int64_t BytesAvailable(uint32_t handle);
  virtual bool CloseRead(uint32_t handle);
  // Ends an upload that did not complete: its temporary file goes, the target stays as it was.
  virtual bool CloseWrite(uint32_t handle);
  virtual int64_t Read(uint32_t handle, void* buffer, int64_t size);
  virtual int64_t Write(uint32_t handle, const void* data, int64_t size);
  virtual void CloseAll();
  // Ends a complete upload: its file takes the target's place. False when that failed (the
  // handle is closed all the same).
  virtual bool CommitWrite(uint32_t handle);

  // A listing of the folder `path` (also its name) that begins with `head`: the folder is looked up
  // and opened now, under the lock, and listed by ListDirectory without it. A folder that cannot be
  // read lists as empty; one that cannot be opened for want of descriptors marks the listing
  // (ListingText::OutOfDescriptors).
  virtual std::unique_ptr<ListingText> OpenListing(const nglString& path, const char* head) NGL_REQUIRES(mLock);
  // Writes the listing's next slice straight into `room` bytes at `out`: one element per visible
  // entry of its folder, in the file system's order, until the room is full, the folder ends (the
  // listing is then finished), or a few thousand entries have been looked at, so that no call takes
  // long, however large the folder. Returns the bytes written.
  virtual std::size_t ListDirectory(ListingText* listing, char* out, std::size_t room);

  // UI thread. False, and nothing changed, for a folder that is missing or is a file (an empty path
  // included): the caller then keeps the folder it had, so that what it shows and writes into is
  // what is served. A new Upload folder loses the temporary files that killed runs left in it.
  bool SetSharedPath(const nglPath& path) NGL_REQUIRES(!mLock);
  bool SetUploadPath(const nglPath& path) NGL_REQUIRES(!mLock);

  void Run();
  void Stop();
  void Lock() NGL_ACQUIRE(mLock) NGL_REQUIRES(!mLock) { mLock.Lock(); }
  void Unlock() NGL_RELEASE(mLock) { mLock.Unlock(); }
  // The server lock itself, for a scoped guard (nglCriticalSectionGuard).
  nglCriticalSection& GetLock() NGL_RETURN_CAPABILITY(mLock) { return mLock; }
  nglNativeVolume* GetVolume() NGL_REQUIRES(mLock) { return mpVolume; }
  // Changes whenever the mapping is replaced.
  uint64_t GetVolumeGeneration() const NGL_REQUIRES(mLock) { return mVolumeGeneration; }
  uint16_t GetPort() const { return mPort; }

 private:
  static bool IsFolder(const nglPath& path) { return path.IsPresent() && !path.IsFile(); }
  // Replaces the mapping by one over `mSharedPath`.
  void NewVolume() NGL_REQUIRES(mLock);
  uint32_t NewHandle() { return mNextHandle++; }

  uint16_t mPort;
  // Set by Init before the thread starts and cleared by Stop after it ended: never seen changing.
  HttpdContext* mpContext = nullptr;
  nglPath mSharedPath NGL_GUARDED_BY(mLock);
  nglPath mUploadPath NGL_GUARDED_BY(mLock);
  nglNativeVolume* mpVolume NGL_GUARDED_BY(mLock) = nullptr;
  uint64_t mVolumeGeneration NGL_GUARDED_BY(mLock) = 0;
  std::atomic<bool> mRunning{false};
  nglCriticalSection mLock;
  std::map<uint32_t, std::unique_ptr<nglIFile>> mReadStreams;
  std::map<uint32_t, std::unique_ptr<nglIOFile>> mWriteStreams;
  uint32_t mNextHandle = 1;
};

// The request handling, registered with the web-server kit by Init.
void HandleRequest(HttpdCallArgs* args);
void SendNotFound(HttpdCallArgs* args);
bool IsSharedFileType(const nglPath& path);
void SsiTrue(HttpdCallArgs* args);
void SsiFalse(HttpdCallArgs* args);
void SsiPrintStuff(HttpdCallArgs* args);

}  // namespace qb
