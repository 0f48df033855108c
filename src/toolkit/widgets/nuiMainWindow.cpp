#include "nuiMainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace {
// Posted by the constructor: delivered by the loop once it runs, after the window has been shown.
const QEvent::Type kWindowCreated = QEvent::Type(QEvent::User + 0x5c1);
// How long, after showing, a change of the frame re-centres the window: a window manager frames a
// new window at once; later changes are the user's business.
const int kFrameWatchMs = 50;
const int kFrameWatchChecks = 100;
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
    if (QScreen* screen = QGuiApplication::primaryScreen())
      move(CentredIn(screen->availableGeometry(), QSize(settings.ClientWidth, settings.ClientHeight)));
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
  if (state != 1) return;
  show();
  if (mSettings.Placement != 1) return;
  CentreWithFrame();
  if (!mpFrameWatch) {
    mpFrameWatch = new QTimer(this);
    mpFrameWatch->setInterval(kFrameWatchMs);
    connect(mpFrameWatch, &QTimer::timeout, this, [this] { FollowFrame(); });
  }
  mFrameChecks = 0;
  mpFrameWatch->start();
}

void nuiMainWindow::CentreWithFrame() {
  QScreen* s = screen();
  if (!s) return;
  const QWindow* handle = windowHandle();
  mFrame = handle ? handle->frameMargins() : QMargins();
  // A top-level widget's position is its frame's.
  move(CentredIn(s->availableGeometry(), size().grownBy(mFrame)));
}

QPoint nuiMainWindow::CentredIn(const QRect& rArea, const QSize& rOuter) {
  // Exact halves (QRect::center() rounds towards the top-left for even sizes). A window larger than
  // the free area keeps its top-left corner inside it, so that its caption and its top-left part
  // stay within reach; the rest goes past the right and bottom edges.
  return QPoint(rArea.x() + std::max(0, (rArea.width() - rOuter.width()) / 2),
                rArea.y() + std::max(0, (rArea.height() - rOuter.height()) / 2));
}

void nuiMainWindow::FollowFrame() {
  const QWindow* handle = windowHandle();
  if (!isVisible() || !handle || ++mFrameChecks > kFrameWatchChecks) {
    mpFrameWatch->stop();
    return;
  }
  if (handle->frameMargins() != mFrame) CentreWithFrame();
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
