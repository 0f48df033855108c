// The application object and the main window over a real event loop on Qt's offscreen platform:
// the start hook, the window's creation hook, close requests and the exit hook.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <iterator>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "Quillbox.h"
#include "SyncView.h"
#include "ViewTestSupport.h"
#include "nglPath.h"

using namespace qbtest;

namespace {

// Finds the view by its object name anywhere under the window; gives null before the view is
// built, or when that widget is not a SyncView.
qb::SyncView* ViewOf(const QWidget* window) {
  return dynamic_cast<qb::SyncView*>(window->findChild<QWidget*>(QStringLiteral("SyncView")));
}

// Records what the hooks see, and closes the window twice once its content exists.
class ScriptedQuillbox : public qb::Quillbox {
 public:
  bool shownAtStart = false;
  // Starts true, so the later expectation of false fails unless OnStarted ran and found no
  // content.
  bool contentAtStart = true;
  QSize clientSize, minSize, maxSize;
  QString title;
  // Starts true for the same reason: it becomes false only if the hook ran and found no maximise
  // hint.
  bool maximiseBox = true;
  bool contentBuilt = false;
  bool stillShownAfterClose = false;
  bool windowAliveAtExit = false;
  bool windowGoneAfterExit = false;
  bool leftToRight = false;
  QStringList arguments;
  std::chrono::steady_clock::time_point closedAt;

 protected:
  // The base hook runs first, so mpMainWindow is set before the window is sampled.
  void OnStarted() override {
    qb::Quillbox::OnStarted();
    qb::MainWindow* w = mpMainWindow;
    shownAtStart = w->isVisible();
    contentAtStart = ViewOf(w) != nullptr;
    clientSize = w->size();
    minSize = w->minimumSize();
    maxSize = w->maximumSize();
    title = w->windowTitle();
    leftToRight = QApplication::layoutDirection() == Qt::LeftToRight;
    arguments = QCoreApplication::arguments();
    maximiseBox = w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
    // The window is the timer's context, so the lambda is dropped if the window goes first; the 50
    // ms wait lets the loop build the content.
    QTimer::singleShot(50, w, [this, w] {
      qb::SyncView* view = ViewOf(w);
      contentBuilt = view && view->parentWidget() && view->window() == w && view->size() == QSize(800, 600);
      closedAt = std::chrono::steady_clock::now();
      // Two close requests in a row: each should print its own "quit OK", and the window should
      // still be shown with its view afterwards.
      w->close();
      w->close();
      stillShownAfterClose = w->isVisible() && ViewOf(w) != nullptr;
    });
  }
  // Sampled before and after the base hook, so the test can tell that the base hook deletes the
  // window.
  void OnExiting(int code) override {
    windowAliveAtExit = mpMainWindow != nullptr;
    qb::Quillbox::OnExiting(code);
    windowGoneAfterExit = mpMainWindow == nullptr;
  }
};

TEST(AppTest, RunsTheWindowAndQuitsWithZeroOnClose) {
  PrivateHome();
  auto* app = new ScriptedQuillbox();
  // Made the current application before the run, and cleared again after it is deleted.
  nglCurrentApplication = app;
  // Qt's own options: none of them reaches Qt.
  const char* given[] = {"quillbox", "-qwindowtitle", "Hacked", "-qwindowgeometry", "300x200+10+10",
                         "-reverse",  "-style",        "fusion", "-platform",        "minimal"};
  // The strings live in storage so that argv points at writable characters; argv ends with a null
  // entry that argc does not count.
  std::vector<std::string> storage(std::begin(given), std::end(given));
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = int(storage.size());
  // Descriptors 1 and 2 are captured for the whole run, and their text is read after it returns.
  Capture out(1);
  Capture console(2);
  const int code = app->RunApplication(argc, argv.data());
  // Closing ends the run, the sharing service's thread included, in well under its poll time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - app->closedAt, qbtest::TimeLimit(std::chrono::milliseconds(300)));
  const std::string stdoutText = out.Text();
  const std::string consoleText = console.Text();

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(app->shownAtStart);
  EXPECT_FALSE(app->contentAtStart) << "the content is built by the loop, after the window is shown";
  EXPECT_EQ(app->clientSize, QSize(800, 600));
  EXPECT_EQ(app->minSize, QSize(800, 600));
  EXPECT_EQ(app->maxSize, QSize(800, 600));
  EXPECT_FALSE(app->maximiseBox);
  EXPECT_EQ(app->title, "Quillbox 0.9 Beta");
  EXPECT_TRUE(app->leftToRight);
  // Only the program name is left: none of the nine entries after it reaches the argument list.
  EXPECT_EQ(app->arguments.size(), 1) << app->arguments.join(' ').toStdString();
  EXPECT_TRUE(app->contentBuilt);
  EXPECT_TRUE(app->stillShownAfterClose);
  EXPECT_TRUE(app->windowAliveAtExit);
  EXPECT_TRUE(app->windowGoneAfterExit);
  // Each close request quits with 0 again and says so.
  EXPECT_EQ(stdoutText, "quit OK\nquit OK\n");

  // "User Preferences" once, after the lines written while the view was built.
  const std::string prefs = "User Preferences: " + PrivateHome() + "/.local/share/";
  // The prefix includes the private home, so a line naming a different home does not match.
  const auto at = consoleText.find(prefs);
  ASSERT_NE(at, std::string::npos) << consoleText;
  // Searching again from one past the first match shows that the line appears only once.
  EXPECT_EQ(consoleText.find("User Preferences: ", at + 1), std::string::npos);
  const auto started = consoleText.find("[HTTPd] Server Started on port 3131\n");
  ASSERT_NE(started, std::string::npos) << consoleText;
  EXPECT_LT(started, at);

  delete app;
  nglCurrentApplication = nullptr;
}

// A terminating signal, once the window is built, ends the run as closing the window does.
class SignalledQuillbox : public qb::Quillbox {
 public:
  explicit SignalledQuillbox(int signal) : mSignal(signal) {}
  bool viewAliveAtExit = false;
  std::chrono::steady_clock::time_point raisedAt;

 protected:
  void OnStarted() override {
    qb::Quillbox::OnStarted();
    // With no context object, the timer fires even if the window has gone, and it raises the
    // signal in this thread.
    QTimer::singleShot(50, [this] {
      raisedAt = std::chrono::steady_clock::now();
      ::raise(mSignal);
    });
  }
  void OnExiting(int code) override {
    viewAliveAtExit = mpMainWindow && ViewOf(mpMainWindow);
    qb::Quillbox::OnExiting(code);
  }

 private:
  int mSignal;
};

TEST(AppTest, TerminatingSignalsEndTheRunAsACloseDoes) {
  PrivateHome();
  // A fresh application for each signal; after each delete, the handler is checked to be back at
  // SIG_DFL.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    auto* app = new SignalledQuillbox(signal);
    nglCurrentApplication = app;
    int argc = 1;
    char name[] = "quillbox";
    char* argv[] = {name, nullptr};
    Capture out(1);
    const int code = app->RunApplication(argc, argv);
    EXPECT_LT(std::chrono::steady_clock::now() - app->raisedAt, qbtest::TimeLimit(std::chrono::milliseconds(300)));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.Text(), "quit OK\n");
    EXPECT_TRUE(app->viewAliveAtExit) << "the exit hook deletes the window, and with it the view";
    delete app;
    nglCurrentApplication = nullptr;
    // The signal acts as it did before the run.
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

TEST(AppTest, SecondEntryWhileAnApplicationExistsReturnsOne) {
  // Made the current application without running it, so ProcessEntry finds one already in place.
  struct Existing : qb::Quillbox {
    bool NoWindow() const { return mpMainWindow == nullptr; }
  } existing;
  nglCurrentApplication = &existing;
  int argc = 1;
  char name[] = "quillbox";
  char* argv[] = {name, nullptr};
  // The entry returns 1 and leaves the existing application without a window.
  EXPECT_EQ(qb::ProcessEntry(argc, argv), 1);
  EXPECT_TRUE(existing.NoWindow());
  nglCurrentApplication = nullptr;
}

}  // namespace
