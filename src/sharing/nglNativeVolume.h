#pragma once
// The folder mapping of the share server: request paths ("/Kits/x.wav") onto a root folder.
#include "nglFile.h"

#include <nglPath.h>
#include <nglString.h>

#include <list>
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
  // One entry of a folder: its full path and what a look at it found (a dangling link is not
  // present).
  struct Entry {
    nglPath path;
    nglPathStatus status;
    bool readable = false;
  };
  // The folder's entries, in the file system's order, without "." and "..". A folder that cannot
  // be read gives none.
  bool ListEntries(const nglPath& path, std::list<Entry>& entries) const;
  // Null when the path names no regular file that can be read.
  std::unique_ptr<nglIFile> OpenForReading(const nglPath& path) const;

 private:
  nglString mName;
  nglPath mRoot;
};

// True when `path` has a component "." or "..".
bool HasDotSegment(const nglPath& path);
