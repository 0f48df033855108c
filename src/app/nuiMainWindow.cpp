#include "nuiMainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {
// Posted by the constructor: delivered by the loop once it runs, after the window has been shown.
const QEvent::Type kWindowCreated = QEvent::Type(QEvent::User + 0x5c1);
}  // namespace

nuiMainWindow::nuiMainWindow(const nglWindowSettings& settings, const QString& resourcePath)
    : QWidget(nullptr), mSettings(settings), mResourcePath(resourcePath) {
  setWindowTitle(settings.Caption);
  if (settings.StyleFlags == 1) {
    // No sizing border and no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(settings.ClientWidth, settings.ClientHeight);
  } else {
    resize(settings.ClientWidth, settings.ClientHeight);
  }
  if (settings.Placement == 1) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect r(0, 0, settings.ClientWidth, settings.ClientHeight);
      r.moveCenter(screen->availableGeometry().center());
      move(r.topLeft());
    }
  } else {
    move(settings.Left, settings.Top);
  }
  // The native window exists from here on, hidden.
  winId();
  mErrorCode = windowHandle() ? 0 : 1;
  if (mErrorCode == 0) QCoreApplication::postEvent(this, new QEvent(kWindowCreated));
}

nuiMainWindow::~nuiMainWindow() = default;

QString nuiMainWindow::WindowErrorText() const {
  return mErrorCode ? QStringLiteral("the native window could not be created") : QString();
}

void nuiMainWindow::ChangeWindowState(int state) {
  if (state == 1) {
    show();
    if (mSettings.Placement == 1) {
      // The outer window, frame included, stands in the middle of the desktop.
      if (QScreen* s = screen()) {
        QRect outer = frameGeometry();
        outer.moveCenter(s->availableGeometry().center());
        move(outer.topLeft());
      }
    }
  }
}

bool nuiMainWindow::event(QEvent* e) {
  if (e->type() == kWindowCreated) {
    OnWindowCreated();
    return true;
  }
  return QWidget::event(e);
}

void nuiMainWindow::closeEvent(QCloseEvent* e) {
  // The window stays as it is: the hook decides what a close request means.
  e->ignore();
  OnCloseRequest();
}
