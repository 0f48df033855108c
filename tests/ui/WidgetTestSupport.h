#pragma once
// Shared by the widget tests: one QApplication on the offscreen platform, pictures drawn into temp
// files, the console captured, and file drags sent through a window as Qt delivers them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <ostream>
#include <string>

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

inline QMimeData* FilesData(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  data->setUrls(urls);
  return data;
}

inline QMimeData* TextData(const QString& text) {
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

// A drag over a top-level widget, delivered to its window so that Qt picks the target widget and
// sends the leave events itself.
class Drag {
 public:
  Drag(QWidget* pTop, QMimeData* pData, Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction)
      : mWindow(pTop->windowHandle()), mData(pData), mActions(actions) {}
  ~Drag() { delete mData; }
  // Enter at the first call, move afterwards. True when a widget accepted.
  bool MoveTo(QPoint pos) {
    if (!mEntered) {
      mEntered = true;
      QDragEnterEvent e(pos, mActions, mData, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(mWindow, &e);
      mAction = e.dropAction();
      return e.isAccepted();
    }
    QDragMoveEvent e(pos, mActions, mData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mWindow, &e);
    mAction = e.dropAction();
    return e.isAccepted();
  }
  void Leave() {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(mWindow, &e);
  }
  bool DropAt(QPoint pos) {
    MoveTo(pos);
    QDropEvent e(pos, mActions, mData, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mWindow, &e);
    mAction = e.dropAction();
    return e.isAccepted();
  }
  // The effect the target chose at the last event.
  Qt::DropAction Action() const { return mAction; }

 private:
  QWindow* mWindow;
  QMimeData* mData;
  Qt::DropActions mActions;
  Qt::DropAction mAction = Qt::IgnoreAction;
  bool mEntered = false;
};

}  // namespace qbtest
