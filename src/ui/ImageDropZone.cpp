/*
 * Overrides the zone's drop: the hover highlight ends, the first dropped path becomes a picture
 * widget through MakeImage and is shown with ReplaceImage; when MakeImage refuses, an error is
 * printed and the picture stays.
 */
#include "ImageDropZone.h"

#include "nglConsole.h"
#include "nuiImage.h"

namespace qb {

ImageDropZone::ImageDropZone(const nglPath& rImagePath, QWidget* pParent) : nuiImageDropZone(rImagePath, pParent) {}

ImageDropZone::~ImageDropZone() = default;

void ImageDropZone::DropFiles(const QStringList& rPaths, const QPointF&, Qt::MouseButtons) {
  mDragHover = false;
  update();
  if (rPaths.isEmpty()) return;
  const nglPath path(rPaths.front());
  nuiImage* image = MakeImage(path);
  if (!image) {
    nglKernel::AppConsole().Print("Error while loading the image\n");
    return;
  }
  ReplaceImage(image, path);
}

}  // namespace qb
