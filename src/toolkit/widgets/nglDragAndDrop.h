#pragma once
// File drags: a drag whose data holds local-file URLs is the toolkit's "ngl/Files" drag.
#include <QStringList>

class QDropEvent;
class QMimeData;

namespace nglDragAndDrop {
// True when the drag offers at least one local file.
bool OffersFiles(const QMimeData* pData);
// The local paths the drag holds, in the order the system handed them over; none when the name of
// one of them holds a backslash or is not valid UTF-8, since the path type cannot hold it as it is.
QStringList PathList(const QMimeData* pData);
// Accepts the drag with the link effect, or with the effect it proposes when it offers no linking.
void AcceptWithLinkEffect(QDropEvent* pEvent);
}  // namespace nglDragAndDrop
