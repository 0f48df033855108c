#include "nuiImage.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nuiObject.h"

nuiImage::nuiImage(const nglPath& rPath, QWidget* pParent) : QWidget(pParent), mPath(rPath) {
  nuiObject::AssignClassName(this, "nuiImage");
  const QString resolved = ResolvePath(rPath);
  if (resolved.startsWith(QLatin1Char(':')))
    mPixmap.load(resolved);
  else if (!resolved.isEmpty())
    mPixmap = LoadFile(rPath);
  resize(sizeHint());
}

bool nuiImage::IsNotAFile(const nglPath& rPath) {
  if (ResolvePath(rPath).startsWith(QLatin1Char(':')) || rPath.IsEmpty()) return false;
  struct stat st;
  return ::stat(rPath.NativePath().constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

QPixmap nuiImage::LoadFile(const nglPath& rPath) {
  const QByteArray native = rPath.NativePath();
  // The type first, so that nothing but a regular file is even opened (opening a device can act
  // on it); then a non-blocking open, and the type again of what was opened, in case the name was
  // replaced in between.
  struct stat st;
  if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return QPixmap();
  int fd;
  do {
    fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return QPixmap();
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return QPixmap();
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return QPixmap();
  }
  // The reader takes only what it needs of the file, whatever its size.
  QImageReader reader(&file);
  return QPixmap::fromImage(reader.read());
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
