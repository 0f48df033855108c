#include "nglDragAndDrop.h"

#include <QDropEvent>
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

void nglDragAndDrop::AcceptWithLinkEffect(QDropEvent* pEvent) {
  if (pEvent->possibleActions() & Qt::LinkAction)
    pEvent->setDropAction(Qt::LinkAction);
  else
    pEvent->setDropAction(pEvent->proposedAction());
  pEvent->accept();
}
