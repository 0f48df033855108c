#pragma once
// The sharing service's server object: the web-server kit on a port of its own, the Shared and
// Upload folders, the stream handles of running transfers, and the thread that polls the kit.
#include "nglFile.h"
#include "nglIOFile.h"
#include "nglNativeVolume.h"
#include "nglThread.h"

#include <httpd.h>
#include <nglPath.h>
#include <nglString.h>
#include <nuiXML.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qb {

class HTTPServer : public nglThread {
 public:
  HTTPServer(uint16_t port, const nglPath& sharedPath, const nglPath& uploadPath);
  ~HTTPServer() override;
  void ThreadMain() override;

  // Checks both folders, starts the kit and advertises it. The caller then launches the thread.
  virtual bool Init();
  // Stop, Init, and when Init succeeded a new thread.
  virtual bool Restart();

  // Stream handles of running transfers. 0 names no stream; no number is handed out twice.
  virtual uint32_t OpenForReading(const nglPath& path);
  virtual uint32_t OpenForWriting(const nglPath& path);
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

  // Appends one element per visible entry of the folder `path` to `parent`. Under the lock.
  virtual void ListDirectory(const nglString& path, nglNativeVolume* volume, nuiXMLNode* parent);

  // UI thread. False, and nothing changed, for a folder that is missing or is a file.
  bool SetSharedPath(const nglPath& path);
  bool SetUploadPath(const nglPath& path);

  void Run();
  void Stop();
  void Lock() { mLock.lock(); }
  void Unlock() { mLock.unlock(); }
  nglNativeVolume* GetVolume() { return mpVolume; }
  // Changes whenever the mapping is replaced; read under the lock.
  uint64_t GetVolumeGeneration() const { return mVolumeGeneration; }
  uint16_t GetPort() const { return mPort; }

 private:
  static bool IsFolder(const nglPath& path) { return path.IsPresent() && !path.IsFile(); }
  uint32_t NewHandle() { return mNextHandle++; }

  uint16_t mPort;
  HttpdContext* mpContext = nullptr;
  nglPath mSharedPath;
  nglPath mUploadPath;
  nglNativeVolume* mpVolume = nullptr;
  uint64_t mVolumeGeneration = 0;
  std::atomic<bool> mRunning{false};
  std::mutex mLock;
  std::map<uint32_t, std::unique_ptr<nglIFile>> mReadStreams;
  std::map<uint32_t, std::unique_ptr<nglIOFile>> mWriteStreams;
  uint32_t mNextHandle = 1;
};

// The request handling, registered with the kit by Init.
void HandleRequest(HttpdCallArgs* args);
void SendNotFound(HttpdCallArgs* args);
bool IsSharedFileType(const nglPath& path);
void SsiTrue(HttpdCallArgs* args);
void SsiFalse(HttpdCallArgs* args);
void SsiPrintStuff(HttpdCallArgs* args);

}  // namespace qb
