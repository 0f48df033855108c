#pragma once
// The one way the tests drag things onto widgets: a drag over a top-level widget, delivered to its
// window as Qt delivers a real one, so that Qt picks the target widget and sends the leave events
// itself.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <memory>

namespace qbtest {

inline QMimeData* UrlsData(const QList<QUrl>& urls) {
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

// Local files, as a file manager hands them over.
inline QMimeData* FilesData(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
  return UrlsData(urls);
}

inline QMimeData* TextData(const QString& text) {
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

class Drag {
 public:
  // The drag takes `pData` and deletes it.
  Drag(QWidget* pTop, QMimeData* pData, Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction)
      : mWindow(pTop->windowHandle()), mOwned(pData), mData(pData), mActions(actions) {}
  // The drag uses `rData`, which the caller keeps (and may change between the events).
  Drag(QWidget* pTop, QMimeData& rData, Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction)
      : mWindow(pTop->windowHandle()), mData(&rData), mActions(actions) {}

  // Enter at the first call, move afterwards. True when a widget accepted.
  bool MoveTo(QPoint pos) {
    if (!mEntered) {
      mEntered = true;
      QDragEnterEvent e(pos, mActions, mData, Qt::LeftButton, Qt::NoModifier);
      return Send(e);
    }
    QDragMoveEvent e(pos, mActions, mData, Qt::LeftButton, Qt::NoModifier);
    return Send(e);
  }
  void Leave() {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(mWindow, &e);
  }
  // The drop alone, where the drag stands.
  bool Drop(QPoint pos) {
    QDropEvent e(pos, mActions, mData, Qt::LeftButton, Qt::NoModifier);
    const bool accepted = Send(e);
    QApplication::processEvents();
    return accepted;
  }
  // Moves there (entering first), then drops.
  bool DropAt(QPoint pos) {
    MoveTo(pos);
    return Drop(pos);
  }
  // The effect the target chose at the last event.
  Qt::DropAction Action() const { return mAction; }

 private:
  template <class Event>
  bool Send(Event& e) {
    QCoreApplication::sendEvent(mWindow, &e);
    mAction = e.dropAction();
    return e.isAccepted();
  }

  QWindow* mWindow;
  std::unique_ptr<QMimeData> mOwned;
  QMimeData* mData;
  Qt::DropActions mActions;
  Qt::DropAction mAction = Qt::IgnoreAction;
  bool mEntered = false;
};

// Files dragged onto a point of the window and dropped there; true when a widget took them.
inline bool DropFiles(QWidget* pTop, QPoint pos, const QStringList& paths) {
  return Drag(pTop, FilesData(paths)).DropAt(pos);
}

}  // namespace qbtest
