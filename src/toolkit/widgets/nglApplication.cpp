#include "nglApplication.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "nglConsole.h"
#include "nuiMainWindow.h"

nglApplication* nglCurrentApplication = nullptr;

namespace {

// ---- Starting the toolkit --------------------------------------------------------------------

// Qt ends the process with qFatal (abort, status 134) when its platform cannot start. While the
// QApplication is being built, its messages are held back; a fatal one becomes the toolkit's error
// line and exit status 1, otherwise they are passed on once the toolkit runs.
struct HeldMessage {
  QtMsgType type;
  QString category;
  QString text;
};
std::vector<HeldMessage>* gHeld = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

void StartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // The first platform complaint says why (e.g. "could not connect to display :99").
    QString reason = text.section(QLatin1Char('\n'), 0, 0);
    for (const HeldMessage& m : *gHeld)
      if (m.category.startsWith(QLatin1String("qt.qpa")) && m.type != QtDebugMsg) {
        reason = m.text;
        break;
      }
    nglKernel::AppConsole().Print("Error: the GUI toolkit cannot start (%ls)\n", reason);
    std::fflush(stdout);
    std::_Exit(1);
  }
  gHeld->push_back({type, QString::fromLatin1(context.category ? context.category : ""), text});
}

class HoldMessagesWhileStarting {
 public:
  HoldMessagesWhileStarting() {
    gHeld = &mHeld;
    gPreviousHandler = qInstallMessageHandler(StartMessages);
  }
  // The toolkit runs: the held messages go where they would have gone.
  ~HoldMessagesWhileStarting() {
    qInstallMessageHandler(gPreviousHandler);
    gHeld = nullptr;
    for (const HeldMessage& m : mHeld) {
      const QByteArray category = m.category.toLatin1();
      QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? "default" : category.constData());
      qt_message_output(m.type, context, m.text);
    }
  }

 private:
  std::vector<HeldMessage> mHeld;
};

// The program's name for Qt (application name, window class): the executable's file name, never
// the command line's.
QByteArray ProgramName() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
    const QByteArray name = QFileInfo(QString::fromLocal8Bit(path)).fileName().toLocal8Bit();
    if (!name.isEmpty()) return name;
  }
  return QByteArrayLiteral("quillbox");
}

// ---- Terminating signals -----------------------------------------------------------------------

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int gSignalPipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
  // Async-signal-safe: one byte into the pipe; a full pipe already holds a pending request.
  const int saved = errno;
  const char byte = 1;
  ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// Routes the signals into the loop while it lives. A signal that was ignored when the program
// started (nohup, a background job) stays ignored.
class SignalRoute {
 public:
  explicit SignalRoute(nglApplication* pApplication, void (*pDeliver)(nglApplication*)) {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    mpNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(mpNotifier, &QSocketNotifier::activated, mpNotifier, [pApplication, pDeliver] {
      char bytes[64];
      while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
      }
      pDeliver(pApplication);
    });
    for (int s : kSignals) {
      struct sigaction old {};
      if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction sa {};
      sa.sa_handler = OnSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      if (::sigaction(s, &sa, &old) == 0) mRestore.emplace_back(s, old);
    }
  }
  // After the exit hook: the signals act as they did before the program started.
  ~SignalRoute() {
    for (auto& [s, old] : mRestore) ::sigaction(s, &old, nullptr);
    delete mpNotifier;
    for (int& fd : gSignalPipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }
  SignalRoute(const SignalRoute&) = delete;
  SignalRoute& operator=(const SignalRoute&) = delete;

 private:
  QSocketNotifier* mpNotifier = nullptr;
  std::vector<std::pair<int, struct sigaction>> mRestore;
};

}  // namespace

int nglApplication::RunApplication(int& argc, char** argv) {
  // The command line is taken in and left alone: the program reads no arguments, and Qt gets the
  // program's name only.
  (void)argc;
  (void)argv;
  static QByteArray name = ProgramName();
  static char* toolkitArgv[] = {name.data(), nullptr};
  static int toolkitArgc = 1;
  toolkitArgc = 1;

  int code = 1;
  {
    std::unique_ptr<QApplication> toolkit;
    {
      HoldMessagesWhileStarting hold;
      toolkit = std::make_unique<QApplication>(toolkitArgc, toolkitArgv);
    }
    // Closing the window is decided by the window's close hook, not by Qt.
    toolkit->setQuitOnLastWindowClosed(false);
    SignalRoute route(this, [](nglApplication* app) { app->OnTerminationSignal(); });
    OnStarted();
    code = toolkit->exec();
    OnExiting(code);
  }
  return code;
}

void nglApplication::OnTerminationSignal() {
  bool asked = false;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (dynamic_cast<nuiMainWindow*>(w)) {
      w->close();
      asked = true;
    }
  }
  if (!asked) RequestQuit(0);
}

void nglApplication::RequestQuit(int code) {
  if (!QCoreApplication::instance()) return;
  // Queued, so that a request made before the loop runs ends the loop as soon as it starts.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}
