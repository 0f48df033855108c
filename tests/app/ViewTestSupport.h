#pragma once
// Shared by the application and view tests: a private HOME (so the Desktop is a temporary folder),
// the console and standard output captured, clicks delivered through the window as Qt delivers them
// (drags come from DragSupport.h), and the dialog open over a window.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>
#include <string>

#include "DragSupport.h"
#include "MainWindow.h"
#include "PadDrop.h"
#include "QbTestSupport.h"
#include "SyncView.h"
#include "nuiDialog.h"
#include "nuiObject.h"

namespace qbtest {

// HOME, TEMP and the runtime folder of this process point at fresh temporary folders; call before
// anything asks Qt for a standard path.
inline const std::string& PrivateHome() {
  // Removed with everything in it when the process ends.
  static TempDir home;
  static const bool ready = [] {
    const TempDir* dir = &home;
    ::setenv("HOME", dir->path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    const std::string temp = *dir / "tmp";
    ::mkdir(temp.c_str(), 0700);
    ::setenv("TEMP", temp.c_str(), 1);
    const std::string runtime = *dir / "runtime";
    ::mkdir(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
  }();
  (void)ready;
  return home.path();
}

inline std::string DesktopPath() { return PrivateHome() + "/Desktop"; }

// A click at a point of the window, delivered to the window so that whatever lies on top there
// (a dialog, for instance) receives it.
inline void ClickWindowAt(QWidget* window, QPoint pos) {
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
  QApplication::processEvents();
}

inline QPoint CentreInWindow(QWidget* window, QWidget* w) { return w->mapTo(window, w->rect().center()); }

inline void ClickWidget(QWidget* window, QWidget* w) { ClickWindowAt(window, CentreInWindow(window, w)); }

// The text of the dialog that takes the window's input, or "" when none is open.
inline QString OpenDialogText(QWidget* window) {
  QApplication::processEvents();
  nuiDialog* d = nuiDialog::TopDialog(window);
  return d && d->GetTitleLabel() ? d->GetTitleLabel()->text() : QString();
}

// Presses "Ok" of the open dialog through the window.
inline void AnswerOk(QWidget* window) {
  nuiDialog* d = nuiDialog::TopDialog(window);
  if (!d) return;
  ClickWidget(window, d->ButtonFor(nuiDialog::eDialogButtonOk));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

// A listening socket on every interface that keeps a port taken while it lives.
class PortBlocker {
 public:
  explicit PortBlocker(uint16_t port) {
    mFd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Connections of earlier tests may linger in TIME_WAIT; a listening socket still takes the port.
    int one = 1;
    ::setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    mOk = ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(mFd, 4) == 0;
  }
  ~PortBlocker() { ::close(mFd); }
  bool ok() const { return mOk; }

 private:
  int mFd = -1;
  bool mOk = false;
};

// A widget of the view by its object name (the widget classes carry no meta-object of their own,
// so the type is checked here).
template <class T>
inline T* Child(const QWidget* parent, const char* name) {
  T* w = dynamic_cast<T*>(parent->findChild<QWidget*>(QLatin1String(name)));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

template <class T>
inline T* FirstOfType(const QWidget* parent) {
  for (QWidget* w : parent->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

// Pad index + 1.
inline qb::PadDrop* PadAt(const QWidget* view, int index) {
  return Child<qb::PadDrop>(view, QStringLiteral("Pad%1").arg(index + 1).toLatin1().constData());
}

inline qb::SyncView* ViewOf(const QWidget* window) {
  return dynamic_cast<qb::SyncView*>(window->findChild<QWidget*>(QStringLiteral("SyncView")));
}

inline std::unique_ptr<qb::MainWindow> OpenMainWindow() {
  nglWindowSettings settings(800, 600, false);
  settings.Placement = 1;
  settings.StyleFlags = 1;
  settings.Caption = QStringLiteral("Quillbox 0.9 Beta");
  auto window = std::make_unique<qb::MainWindow>(nullptr, settings);
  window->ChangeWindowState(1);
  // The content is built when the loop delivers the window's creation.
  for (int i = 0; i < 50 && !ViewOf(window.get()); ++i) QApplication::processEvents();
  return window;
}

// A push button of the view by its "Name" property.
inline QWidget* ButtonNamed(const QWidget* view, const char* name) {
  for (QWidget* w : view->findChildren<QWidget*>())
    if (nuiObject::LookupProperty(w, "Name") == QLatin1String(name)) return w;
  return nullptr;
}

// Replaces a field's text as a user does: a click into it, select all, delete, then the keys.
inline void TypeInto(QWidget* window, QWidget* field, const QString& text) {
  ClickWidget(window, field);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  QTest::keyClicks(QApplication::focusWidget(), text);
}

}  // namespace qbtest
