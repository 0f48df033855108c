#include "nglDragAndDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "nglUtf8.h"

namespace {

// The path type reads a backslash as a separator and holds text, which bytes that are not UTF-8
// cannot be: a file whose name has either would be taken for another file, or for none. The URL's
// path with its escapes undone is the name byte for byte.
bool PathTypeHolds(const QUrl& url) {
  const QByteArray name = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return !name.contains('\\') && !name.contains('\0') &&
         nglIsUtf8(std::string_view(name.constData(), std::size_t(name.size())));
}

}  // namespace

bool nglDragAndDrop::OffersFiles(const QMimeData* pData) {
  return !PathList(pData).isEmpty();
}

QStringList nglDragAndDrop::PathList(const QMimeData* pData) {
  QStringList paths;
  if (!pData || !pData->hasUrls()) return paths;
  for (const QUrl& url : pData->urls()) {
    if (!url.isLocalFile()) continue;
    // Refused whole, so that no widget takes a neighbour of the file meant, or skips to the next one.
    if (!PathTypeHolds(url)) return {};
    paths << url.toLocalFile();
  }
  return paths;
}

void nglDragAndDrop::AcceptWithLinkEffect(QDropEvent* pEvent) {
  if (pEvent->possibleActions() & Qt::LinkAction)
    pEvent->setDropAction(Qt::LinkAction);
  else
    pEvent->setDropAction(pEvent->proposedAction());
  pEvent->accept();
}
