// A folder listing's two steps: the folder opened under the server lock, once, at the listing's
// first call; then its entries, a slice per call, outside the lock.
#include "HTTPServer.h"

#include <FileTypes.h>

#include <cerrno>
#include <cstring>

namespace qb {

namespace {

// Entries looked at in one call at most, listed or not: a folder of many entries that are all left
// out does not hold the server thread either.
constexpr std::size_t kEntriesPerCall = 4096;

// IsSharedFileType over a file name in UTF-8.
bool IsSharedFileName(const char* name, std::size_t length) {
  const char* dot = static_cast<const char*>(::memrchr(name, '.', length));
  return dot && IsSharedExtension(dot + 1, std::size_t(name + length - dot - 1));
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace

std::unique_ptr<ListingText> HTTPServer::OpenListing(const nglString& path, const char* head) {
  nglNativeVolume* volume = mpVolume;
  if (!volume) return std::make_unique<ListingText>(head, path, nullptr, false);
  const nglPath folder(path);
  // An entry whose path relative to the Shared folder begins with "." is hidden: at the root that
  // is a name beginning with "."; below it the relative path begins with the folder's own.
  const QString sample = (volume->MapPath(folder) + nglPath(QStringLiteral("x"))).ToRelative(volume->RootFolder());
  const bool atRoot = sample == QLatin1String("x");
  if (!atRoot && sample.startsWith(QLatin1Char('.'))) return std::make_unique<ListingText>(head, path, nullptr, false);
  errno = 0;
  std::unique_ptr<nglNativeVolume::Folder> open = volume->OpenFolder(folder);
  const bool outOfDescriptors = !open && OutOfDescriptors(errno);
  auto listing = std::make_unique<ListingText>(head, path, std::move(open), atRoot);
  if (outOfDescriptors) listing->SetOutOfDescriptors();
  return listing;
}

std::size_t HTTPServer::ListDirectory(ListingText* listing, char* out, std::size_t room) {
  if (!listing) return 0;
  listing->Open(out, room);
  nglNativeVolume::Folder* folder = listing->GetFolder();
  const bool hideDotNames = listing->HidesDotNames();
  for (std::size_t budget = kEntriesPerCall; !listing->Finished() && !listing->Full();) {
    nglNativeVolume::Entry* entry = folder ? folder->Next(budget) : nullptr;
    if (!entry) {
      if (!folder || folder->AtEnd()) listing->Finish();
      break;
    }
    const char* name = entry->Name();
    const std::size_t length = entry->NameLength();
    if (hideDotNames && name[0] == '.') continue;
    if (!IsListableName(name, length)) continue;
    const nglPathStatus& status = entry->Status();
    if (!status.Present) continue;
    if (status.IsFile && !IsSharedFileName(name, length)) continue;
    // Asked last: only for an entry that is listed otherwise.
    if (!entry->IsReadable()) continue;
    listing->Add(!status.IsFile, name, length);
  }
  return listing->Written();
}

}  // namespace qb
