/*
 * Reads the local-file paths out of a drag's data; a drag offers files exactly when that list is
 * non-empty.
 */
#include "nglDragAndDrop.h"

#include <QMimeData>
#include <QUrl>

bool nglDragAndDrop::OffersFiles(const QMimeData* pData) {
  return !PathList(pData).isEmpty();
}

QStringList nglDragAndDrop::PathList(const QMimeData* pData) {
  QStringList paths;
  if (!pData || !pData->hasUrls()) return paths;
  for (const QUrl& url : pData->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}
