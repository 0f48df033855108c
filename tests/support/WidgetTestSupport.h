#pragma once
// Shared by the widget tests: one QApplication on the offscreen platform and pictures drawn into
// temp files; drags come from DragSupport.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <ostream>
#include <string>

#include "DragSupport.h"
#include "QbTestSupport.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qbtest {

inline QApplication* EnsureApp() {
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
      static char dir[] = "/tmp/qb-runtime-XXXXXX";
      if (::mkdtemp(dir)) {
        ::chmod(dir, 0700);
        ::setenv("XDG_RUNTIME_DIR", dir, 1);
        std::atexit([] { ::rmdir(dir); });
      }
    }
    static int argc = 1;
    static char name[] = "qb_ui_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

// A PNG of one colour, with a transparent rim of `rim` pixels.
inline QString WritePicture(const std::string& path, QSize size, QColor colour, int rim = 0) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(QRect(QPoint(0, 0), size).adjusted(rim, rim, -rim, -rim), colour);
  p.end();
  image.save(QString::fromStdString(path), "PNG");
  return QString::fromStdString(path);
}

}  // namespace qbtest
