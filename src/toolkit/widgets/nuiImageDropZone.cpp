/*
 * Shows one picture widget as a child laid over the whole zone, and highlights the zone while a
 * file drag hovers. Drag enter and move both go through dragMoveEvent, which accepts only drags
 * offering files and sets mDragHover; leaving or dropping clears it. The highlight is drawn by the
 * zone's own paintEvent and, through an event filter on the shown picture, again right after the
 * picture paints itself. ReplaceImage swaps the child, installs the filter on the new one and
 * emits ImageChanged.
 */
#include "nuiImageDropZone.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPainter>
#include <new>

#include "nglDragAndDrop.h"
#include "nuiImage.h"
#include "nuiObject.h"

nuiImageDropZone::nuiImageDropZone(const nglPath& rImagePath, QWidget* pParent)
    : QWidget(pParent), mImagePath(rImagePath) {
  nuiObject::AssignClassName(this, "nuiImageDropZone");
  setAcceptDrops(true);
  mpShownImage = new nuiImage(rImagePath, this);
  // The picture ignores mouse events, so they go to the zone beneath it.
  mpShownImage->setAttribute(Qt::WA_TransparentForMouseEvents);
  WatchPicture(mpShownImage);
  resize(mpShownImage->sizeHint());
}

nuiImageDropZone::~nuiImageDropZone() = default;

void nuiImageDropZone::ReplaceImage(nuiImage* pImage, const nglPath& rPath) {
  if (!pImage) return;
  // The old widget is disposed only when it differs from the new one, so passing the shown picture
  // again keeps it alive.
  if (mpShownImage && mpShownImage != pImage) DisposeLater(mpShownImage);
  mpShownImage = pImage;
  mImagePath = rPath;
  pImage->setParent(this);
  pImage->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Matches the zone's rectangle, which resizeEvent keeps in step afterwards.
  pImage->setGeometry(rect());
  pImage->show();
  WatchPicture(pImage);
  emit ImageChanged(rPath, pImage);
}

// The base only ends the hover highlight; subclasses decide what the dropped paths become.
void nuiImageDropZone::DropFiles(const QStringList&, const QPointF&, Qt::MouseButtons) {
  mDragHover = false;
  update();
}

nuiImage* nuiImageDropZone::MakeImage(const nglPath& rPath) {
  // A folder, a pipe or a device is no picture file: refused, and never opened.
  if (nuiImage::IsNotAFile(rPath)) return nullptr;
  // The nothrow form yields null when allocation fails instead of throwing, the same null a
  // refused path gives.
  return new (std::nothrow) nuiImage(rPath);
}

void nuiImageDropZone::DisposeLater(QWidget* pWidget) {
  // Hidden and unparented at once, so it leaves the zone now, while the deletion waits until
  // control returns to the event loop.
  pWidget->hide();
  pWidget->setParent(nullptr);
  pWidget->deleteLater();
}

void nuiImageDropZone::dragEnterEvent(QDragEnterEvent* pEvent) {
  // Enter is handled exactly like a move, so the first drag event already accepts or refuses.
  dragMoveEvent(pEvent);
}

void nuiImageDropZone::dragMoveEvent(QDragMoveEvent* pEvent) {
  if (!nglDragAndDrop::OffersFiles(pEvent->mimeData())) {
    pEvent->ignore();
    return;
  }
  nglDragAndDrop::AcceptWithLinkEffect(pEvent);
  mDragHover = true;
  update();
}

void nuiImageDropZone::dragLeaveEvent(QDragLeaveEvent*) {
  mDragHover = false;
  update();
}

void nuiImageDropZone::dropEvent(QDropEvent* pEvent) {
  if (!nglDragAndDrop::OffersFiles(pEvent->mimeData())) {
    // The drag ends here all the same (its source may have gone at the drop): no frame stays.
    mDragHover = false;
    update();
    pEvent->ignore();
    return;
  }
  nglDragAndDrop::AcceptWithLinkEffect(pEvent);
  DropFiles(nglDragAndDrop::PathList(pEvent->mimeData()), pEvent->position(), pEvent->buttons());
}

void nuiImageDropZone::WatchPicture(nuiImage* pImage) {
  // Removing first leaves a single filter entry for this zone on the picture.
  pImage->removeEventFilter(this);
  pImage->installEventFilter(this);
}

void nuiImageDropZone::PaintHover(QWidget* pOn) {
  if (!mDragHover) return;
  QPainter painter(pOn);
  painter.setPen(QPen(QColor(230, 230, 255), 2));
  painter.setBrush(Qt::NoBrush);
  // The zone's rectangle mapped into pOn's coordinates, inset 1 pixel for the 2-pixel pen, so the
  // frame lands on the zone's outline whether drawn on the zone or on the picture.
  painter.drawRect(QRectF(pOn->mapFrom(this, QPoint(0, 0)), QSizeF(size())).adjusted(1, 1, -1, -1));
}

void nuiImageDropZone::paintEvent(QPaintEvent*) {
  PaintHover(this);
}

bool nuiImageDropZone::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::Paint && pWatched == mpShownImage) {
    // The picture first, then the highlight over it.
    static_cast<QObject*>(mpShownImage)->event(pEvent);
    PaintHover(mpShownImage);
    // Returning true stops the picture's normal paint, which already ran above.
    return true;
  }
  return QWidget::eventFilter(pWatched, pEvent);
}

void nuiImageDropZone::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  if (mpShownImage) mpShownImage->setGeometry(rect());
}
