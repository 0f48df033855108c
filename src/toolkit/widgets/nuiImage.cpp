#include "nuiImage.h"

#include <QPainter>

#include "nuiObject.h"

nuiImage::nuiImage(const nglPath& rPath, QWidget* pParent) : QWidget(pParent), mPath(rPath) {
  nuiObject::AssignClassName(this, "nuiImage");
  mPixmap.load(ResolvePath(rPath));
  resize(sizeHint());
}

nuiImage::~nuiImage() = default;

QSize nuiImage::sizeHint() const {
  return mPixmap.isNull() ? QSize(0, 0) : mPixmap.deviceIndependentSize().toSize();
}

QString nuiImage::ResolvePath(const nglPath& rPath) {
  const QString& text = rPath.GetPathName();
  if (text.startsWith(QLatin1String("rsrc:"))) return QLatin1Char(':') + text.mid(5);
  return text;
}

void nuiImage::paintEvent(QPaintEvent*) {
  if (mPixmap.isNull()) return;
  QPainter painter(this);
  QSize size = mPixmap.deviceIndependentSize().toSize();
  if (size.width() > width() || size.height() > height())
    size.scale(width(), height(), Qt::KeepAspectRatio);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QRect(QPoint(0, 0), size), mPixmap);
}
