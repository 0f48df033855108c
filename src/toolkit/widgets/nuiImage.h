#pragma once
// The picture widget: shows one picture file or resource. Paths beginning with "rsrc:" name the
// program's resources ("rsrc:/images/pad.png" is Qt's ":/images/pad.png"). A path that cannot be
// decoded still gives a widget, of size 0 x 0, that draws nothing. Only a regular file is ever
// opened, and never in a way that could wait (a pipe named like a picture stays closed).
#include <QPixmap>
#include <QWidget>

#include "nglPath.h"

class nuiImage : public QWidget {
 public:
  explicit nuiImage(const nglPath& rPath, QWidget* pParent = nullptr);
  ~nuiImage() override;

  const nglPath& GetPath() const { return mPath; }
  const QPixmap& GetPixmap() const { return mPixmap; }
  // True when the picture could be decoded.
  bool IsLoaded() const { return !mPixmap.isNull(); }

  // The picture's own size.
  QSize sizeHint() const override;

  // "rsrc:/x" -> ":/x"; any other path unchanged.
  static QString ResolvePath(const nglPath& rPath);
  // True when something other than a regular file stands at the path (a folder, a pipe, a device,
  // a socket). A resource, or a path where nothing stands, is not such a thing.
  static bool IsNotAFile(const nglPath& rPath);

 protected:
  // Draws the picture at its own size from the top-left corner; a smaller area gets it scaled down,
  // keeping its proportions.
  void paintEvent(QPaintEvent* pEvent) override;

 private:
  // Decodes a picture from the file system: a regular file only, opened without waiting.
  static QPixmap LoadFile(const nglPath& rPath);

  nglPath mPath;
  QPixmap mPixmap;
};
