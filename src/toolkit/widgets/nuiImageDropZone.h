#pragma once
// A zone that shows one picture and takes file drags. Built with a picture path, it shows an
// nuiImage of that path as its child (laid out over the whole zone) and reports the path as its own.
// It accepts a drag that offers local files (link effect) and sets mDragHover meanwhile, drawing a
// light frame over the picture; leaving clears it. A drop calls the virtual DropFiles, which subclasses override; the
// base only clears mDragHover.
#include <QObject>
#include <QStringList>
#include <QWidget>

#include "nglPath.h"

class nuiImage;

class nuiImageDropZone : public QWidget {
  Q_OBJECT
 public:
  explicit nuiImageDropZone(const nglPath& rImagePath, QWidget* pParent = nullptr);
  ~nuiImageDropZone() override;

  const nglPath& ImagePath() const { return mImagePath; }
  nuiImage* ShownImage() const { return mpShownImage; }
  bool IsDragHover() const { return mDragHover; }

  // Shows pImage (the zone takes it) with rPath as the zone's path; the picture widget shown before
  // leaves the zone and is deleted later (deleteLater). Emits ImageChanged.
  void ReplaceImage(nuiImage* pImage, const nglPath& rPath);

 Q_SIGNALS:
  void ImageChanged(const nglPath& rPath, nuiImage* pImage);

 protected:
  // The dropped local paths in the order of the drag; called only for drags the zone accepted.
  virtual void DropFiles(const QStringList& rPaths, const QPointF& rPosition, Qt::MouseButtons buttons);
  // Makes the picture widget for a path, or returns null when none can be made (also for anything
  // but a regular file: a folder, a pipe, a device).
  virtual nuiImage* MakeImage(const nglPath& rPath);
  // Takes the widget out of the zone and has it deleted once control returns to the event loop.
  static void DisposeLater(QWidget* pWidget);

  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

  bool mDragHover = false;
  nglPath mImagePath;
  nuiImage* mpShownImage = nullptr;

 private:
  // The highlight is drawn by the zone and again over its picture, after the picture has drawn
  // itself, so that a picture filling the zone cannot hide it.
  void PaintHover(QWidget* pOn);
  void WatchPicture(nuiImage* pImage);
};
