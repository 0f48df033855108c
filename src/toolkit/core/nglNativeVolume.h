#pragma once
// A folder mapping: paths such as "/Kits/x.wav" onto a root folder.
#include "nglFile.h"

#include <nglPath.h>
#include <nglString.h>

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <memory>

struct nglPathStatus {
  bool Present = false;  // the path names something
  bool IsFile = false;   // ... and it is not a folder
};

class nglNativeVolume {
 public:
  nglNativeVolume(const nglString& name, const nglPath& rootFolder);

  const nglString& GetName() const { return mName; }
  const nglPath& RootFolder() const { return mRoot; }

  // The root folder joined with `path`; empty when the path has a "." or ".." component, which
  // could lead outside the root.
  nglPath MapPath(const nglPath& path) const;

  // False and a status of nothing present when the path cannot be mapped or does not exist.
  bool QueryPathStatus(const nglPath& path, nglPathStatus& status) const;

  // One entry of a folder, valid during the visit that hands it over. Its name is the file
  // system's bytes, always valid UTF-8 without "\" (other names could be neither named by a path nor
  // fetched, so they are never handed over). What the entry is and whether it can be read are
  // looked up only when asked, each at most once: the type from the folder itself where the file
  // system records it there, else by one status call that follows links (a dangling link is not
  // present).
  class Folder;
  class Entry {
   public:
    const char* Name() const { return mName; }
    std::size_t NameLength() const { return mLength; }
    const nglPathStatus& Status();
    bool IsReadable();

   private:
    friend class nglNativeVolume;
    friend class Folder;
    Entry() = default;
    Entry(int folder, const char* name, std::size_t length, unsigned char type)
        : mFolder(folder), mName(name), mLength(length), mType(type) {}
    int mFolder = -1;
    const char* mName = "";
    std::size_t mLength = 0;
    unsigned char mType = DT_UNKNOWN;
    bool mStatusKnown = false;
    signed char mReadable = -1;
    nglPathStatus mStatus;
  };
  // A folder held open, whose entries come one at a time, as a listing that goes on over several
  // calls takes them. It reads the folder it opened, whatever becomes of the path afterwards.
  class Folder {
   public:
    explicit Folder(int fd) : mFd(fd) {}
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // The next entry, valid until the next call; null at the end of the folder (or when it can be
    // read no further).
    Entry* Next();
    // As Next, looking at no more than `budget` entries of the folder, those it passes over (".",
    // "..", names that cannot be handed over) included, and counting them off: null also when the
    // budget is spent first, which AtEnd tells apart.
    Entry* Next(std::size_t& budget);
    bool AtEnd() const { return mAtEnd && mAt >= mEnd; }

   private:
    int mFd;
    // The entries as the kernel hands them over, a few dozen at a time: many folders may be open at
    // once, each for a listing that waits for its client, so this stays small.
    alignas(8) char mBuffer[4096];
    std::size_t mAt = 0;
    std::size_t mEnd = 0;
    bool mAtEnd = false;
    Entry mEntry;
  };
  // Opens the folder `path`; null, with errno telling why, when it cannot be mapped or opened.
  std::unique_ptr<Folder> OpenFolder(const nglPath& path) const;

  // Hands each entry of the folder `path` to `visit`, in the file system's order, without "." and
  // "..". False, and nothing handed over, when the folder cannot be mapped or read.
  bool ListEntries(const nglPath& path, const std::function<void(Entry&)>& visit) const;

  // Null when the path names no regular file that can be read.
  std::unique_ptr<nglIFile> OpenForReading(const nglPath& path) const;

 private:
  nglString mName;
  nglPath mRoot;
};

