#pragma once
// The kit picture zone: a dropped file becomes the picture shown and the zone's path (first path of
// the drag only, not tested for being a picture); the previous picture widget is deleted.
//
//   auto* pZone = new qb::ImageDropZone("rsrc:/images/kit.png");
//   pZone->ImagePath();                                    // nglPath of the picture shown
//   pZone->ReplaceImage(new nuiImage("rsrc:/images/kit.png"), "rsrc:/images/kit.png");
#include "nuiImageDropZone.h"

namespace qb {

class ImageDropZone : public nuiImageDropZone {
 public:
  explicit ImageDropZone(const nglPath& rImagePath, QWidget* pParent = nullptr);
  ~ImageDropZone() override;

 protected:
  void DropFiles(const QStringList& rPaths, const QPointF& rPosition, Qt::MouseButtons buttons) override;
};

}  // namespace qb
