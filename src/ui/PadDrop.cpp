/*
 * Builds a sample pad from a plain container holding the picture, a number label and a name label,
 * sized to their union. Drag enter and move go through dragMoveEvent and AcceptDrag, which accepts
 * drags offering files and turns mHover on; leaving, a refused drop and a drop all clear it. A
 * drop hands the paths to DropFiles, which logs the first one and keeps it as the sample only when
 * IsAudioFile accepts its extension; Clear returns the pad to no sample.
 */
#include "PadDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

#include "FileTypes.h"
#include "nglConsole.h"
#include "nglDragAndDrop.h"
#include "nglString.h"
#include "nuiImage.h"
#include "nuiObject.h"

namespace qb {

namespace {

void MakeWhite(QLabel* pLabel) {
  QPalette palette = pLabel->palette();
  palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
  pLabel->setPalette(palette);
}

}  // namespace

PadDrop::PadDrop(int number, const nglPath& rPicturePath, QWidget* pParent) : QWidget(pParent) {
  nuiObject::AssignClassName(this, "nuiSimpleContainer");
  setAcceptDrops(true);

  // One fixed container holds the picture and both labels; children never take a drag themselves.
  auto* fixed = new QWidget(this);
  auto* picture = new nuiImage(rPicturePath, fixed);
  picture->move(0, 0);

  auto* numberLabel = new QLabel(PrintFormatted("%d", number), fixed);
  MakeWhite(numberLabel);
  numberLabel->adjustSize();
  numberLabel->move(4, 56);

  mpNameLabel = new QLabel(QStringLiteral("No Sample"), fixed);
  MakeWhite(mpNameLabel);
  mpNameLabel->setGeometry(2, 4, 70, 20);

  // Natural size of the tree: 76 x 76 with the standard picture.
  const QRect natural = picture->geometry().united(numberLabel->geometry()).united(mpNameLabel->geometry());
  // QRect's right and bottom are inclusive, hence the +1: a 76 x 76 picture at (0, 0) has right()
  // 75, which gives a width of 76.
  fixed->setGeometry(0, 0, natural.right() + 1, natural.bottom() + 1);
  resize(fixed->size());
}

PadDrop::~PadDrop() = default;

void PadDrop::Clear() {
  mpNameLabel->setText(QStringLiteral("No Sample"));
  // An empty path marks the pad as having no sample.
  mSamplePath = nglPath();
}

bool PadDrop::IsAudioFile(const nglPath& rPath) { return IsAudioExtension(rPath.FileExtension()); }

bool PadDrop::AcceptDrag(const QMimeData* pData, const QPointF&) {
  if (!nglDragAndDrop::OffersFiles(pData)) return false;
  mHover = true;
  update();
  return true;
}

void PadDrop::LeaveDrag() {
  mHover = false;
  update();
}

void PadDrop::DropFiles(const QStringList& rPaths, const QPointF&, Qt::MouseButtons) {
  mHover = false;
  if (rPaths.isEmpty()) return;
  // Only the first path counts; any further dropped paths are ignored.
  const nglPath path(rPaths.front());
  // Every first dropped path is logged, audio or not.
  nglKernel::AppConsole().Print("Dropped file: %ls\n", path.WidePath());
  // A file that is not audio leaves the current sample and its label as they were.
  if (!IsAudioFile(path)) return;
  mSamplePath = path;
  mpNameLabel->setText(path.LastComponent());
}

void PadDrop::paintEvent(QPaintEvent*) {
  if (!mHover) return;
  // Under the picture: the frame shows where the picture's rim is transparent.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(230, 230, 255, 255), 4.0));
  painter.setBrush(Qt::NoBrush);
  // Inset 2 pixels for the 4-pixel pen, so the frame lies wholly inside the pad.
  painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
}

void PadDrop::dragEnterEvent(QDragEnterEvent* pEvent) {
  // Enter is handled like a move, so the frame turns on as soon as the drag arrives.
  dragMoveEvent(pEvent);
}

void PadDrop::dragMoveEvent(QDragMoveEvent* pEvent) {
  if (!AcceptDrag(pEvent->mimeData(), pEvent->position())) {
    pEvent->ignore();
    return;
  }
  nglDragAndDrop::AcceptWithLinkEffect(pEvent);
}

void PadDrop::dragLeaveEvent(QDragLeaveEvent*) {
  LeaveDrag();
}

void PadDrop::dropEvent(QDropEvent* pEvent) {
  if (!AcceptDrag(pEvent->mimeData(), pEvent->position())) {
    // A drop whose data never came (the source quit at the drop) still ends the drag: no frame
    // stays behind.
    LeaveDrag();
    pEvent->ignore();
    return;
  }
  nglDragAndDrop::AcceptWithLinkEffect(pEvent);
  DropFiles(nglDragAndDrop::PathList(pEvent->mimeData()), pEvent->position(), pEvent->buttons());
}

}  // namespace qb
