// Kit generation through the real window, on Qt's offscreen platform: the Generate button clicked on
// the view, the message read from its dialog and the "Error: " line from the console. Full disks
// are small tmpfs mounts in a mount namespace of this test's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "ImageDropZone.h"
#include "MainWindow.h"
#include "PadDrop.h"
#include "SimpleButton.h"
#include "SmallDisk.h"
#include "SyncView.h"
#include "ViewTestSupport.h"
#include "myEditText.h"
#include "nuiObject.h"

using namespace qbtest;

namespace {

const std::string kDisk =
    "Please verify that you have enough disk space and the permissions to write to the Quillbox "
    "Shared directory.";
const std::string kNameRefused =
    "Could not create kit. A kit name cannot begin with \"/\", and none of its parts between \"/\" "
    "can be \".\" or \"..\". Please choose another kit name.";
const std::string kTooLarge =
    "Could not create kit. A kit archive cannot be larger than 4 GB. Please use fewer or shorter "
    "samples.";
const std::string kGenerated = "Your kit has been sucessfully generated in your\nShared directory at:\n";

std::string TempPath() { return PrivateHome() + "/tmp"; }

// What a folder holds, one name a line, in byte order.
std::string Listing(const std::string& dir) {
  return qbtest::Run("ls -A " + Quote(dir) + " 2>&1 | LC_ALL=C sort");
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

struct Outcome {
  std::string shown;    // the dialog's text
  std::string console;  // what was written to the console meanwhile
};

class KitWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qbtest::Run("rm -rf " + Quote(DesktopPath()) + " " + Quote(TempPath()) + "/* " +
                Quote(PrivateHome()) + "/*.info " + Quote(PrivateHome()) + "/*.zvk*");
    window = OpenMainWindow();
    view = ViewOf(window.get());
    ASSERT_NE(view, nullptr);
    // The server's message when port 3131 is taken would cover the window.
    ASSERT_EQ(OpenDialogText(W()), "");
    ClickWidget(W(), Child<QWidget>(view, "CreateTab"));
    WriteFile(samples / "kick.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(3000, '\1'));
  }
  void TearDown() override { window.reset(); }

  QWidget* W() const { return window.get(); }
  QWidget* Generate() const { return ButtonNamed(view, "Generate"); }
  void TypeInto(QWidget* field, const QString& text) { qbtest::TypeInto(W(), field, text); }
  void DropOnPad(int n, const std::string& path) {
    EXPECT_TRUE(DropFiles(W(), CentreInWindow(W(), PadAt(view, n - 1)), {QString::fromStdString(path)}));
  }
  // Clicks Generate, reads the message and the console, and closes the message.
  Outcome ClickGenerate() {
    Outcome o;
    {
      Capture console(2);
      ClickWidget(W(), Generate());
      o.console = console.Text();
    }
    o.shown = OpenDialogText(W()).toStdString();
    AnswerOk(W());
    return o;
  }
  void ExpectError(const Outcome& o, const std::string& message) {
    EXPECT_EQ(o.shown, message);
    EXPECT_NE(o.console.find("Error: " + message + "\n"), std::string::npos) << o.console;
  }

  TempDir samples;
  std::unique_ptr<qb::MainWindow> window;
  qb::SyncView* view = nullptr;
};

TEST_F(KitWindowTest, NamesThatLeaveTheirFolderAreRefusedAndSubFoldersStillWork) {
  DropOnPad(1, samples / "kick.wav");
  for (const char* name : {"../escape", "/escape", "./escape", "a/../escape"}) {
    SCOPED_TRACE(name);
    TypeInto(Child<myEditLine>(view, "KitName"), QString::fromUtf8(name));
    ExpectError(ClickGenerate(), kNameRefused);
    EXPECT_EQ(Listing(TempPath()), "");
    EXPECT_EQ(Listing(DesktopPath()), "");
    EXPECT_FALSE(Exists(PrivateHome() + "/escape.info") || Exists(PrivateHome() + "/escape.zvkz"));
  }

  // A "/" inside the name names a sub-folder, which has to be there.
  TypeInto(Child<myEditLine>(view, "KitName"), "a/b");
  ExpectError(ClickGenerate(), "Could not create file: " + TempPath() + "/a/b.info");
  ::mkdir((TempPath() + "/a").c_str(), 0755);
  ::mkdir((DesktopPath() + "/a").c_str(), 0755);
  const Outcome o = ClickGenerate();
  EXPECT_EQ(o.shown, kGenerated + DesktopPath() + "/a/b.zvkz");
  EXPECT_EQ(o.console.find("Error: "), std::string::npos) << o.console;
  EXPECT_EQ(qbtest::Run("unzip -Z1 " + Quote(DesktopPath() + "/a/b.zvkz")), "a/b/b.zvk\na/b/b.info\na/b/kick.wav\n");
}

// A link or a FIFO at the archive's name is replaced by the kit: never written through, never
// waited on.
TEST_F(KitWindowTest, LinkOrFifoAtTheArchiveNameIsReplaced) {
  DropOnPad(1, samples / "kick.wav");
  TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
  const std::string archive = DesktopPath() + "/Funk.zvkz", victim = samples / "victim.txt";
  WriteFile(victim, "precious");
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    ::unlink(archive.c_str());
    ASSERT_EQ(fifo ? ::mkfifo(archive.c_str(), 0644) : ::symlink(victim.c_str(), archive.c_str()), 0);
    ::alarm(30);  // a window frozen on the FIFO ends the test here
    const Outcome o = ClickGenerate();
    ::alarm(0);
    EXPECT_EQ(o.shown, kGenerated + archive);
    EXPECT_EQ(ReadFile(victim), "precious");
    struct stat st;
    ASSERT_EQ(::lstat(archive.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    int status = 0;
    const std::string test = qbtest::Run("unzip -tq " + Quote(archive) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << test;
    EXPECT_EQ(Listing(DesktopPath()), "Funk.zvkz\n");
  }
}

// A full Shared folder or temporary folder: the error is shown and written to the console, and the
// kit generated before under the same name stays as it was.
TEST_F(KitWindowTest, FullDiskShowsTheErrorAndKeepsTheEarlierKit) {
  std::string why;
  if (!PrivateMounts(&why)) GTEST_SKIP() << "a full disk needs a private tmpfs mount (unshare -m): " << why;
  SmallDisk shared(DesktopPath(), "1m");
  ASSERT_TRUE(shared.ok()) << shared.why();
  SmallDisk temp(TempPath(), "1m");
  ASSERT_TRUE(temp.ok()) << temp.why();

  DropOnPad(1, samples / "kick.wav");
  TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
  const std::string archive = DesktopPath() + "/Funk.zvkz";
  ASSERT_EQ(ClickGenerate().shown, kGenerated + archive);
  const std::string earlier = ReadFile(archive);

  // The second kit differs from the first.
  WriteFile(samples / "snare.wav", std::string(5000, '\2'));
  DropOnPad(2, samples / "snare.wav");

  // Without the first kit's intermediate files, whose pages a truncation would give back.
  qbtest::Run("rm -f " + Quote(TempPath()) + "/Funk.*");
  ASSERT_TRUE(temp.FillUp());
  ExpectError(ClickGenerate(), "Could not create file: " + TempPath() + "/Funk.info");
  EXPECT_TRUE(ReadFile(archive) == earlier) << "the earlier archive changed";

  ::unlink(temp.FillerPath().c_str());
  ASSERT_TRUE(shared.FillUp());
  ExpectError(ClickGenerate(), "Could not create kit. " + kDisk);
  EXPECT_TRUE(ReadFile(archive) == earlier) << "the earlier archive changed";
  EXPECT_EQ(Listing(DesktopPath()), ".filler\nFunk.zvkz\n");
  int status = 0;
  const std::string test = qbtest::Run("unzip -tq " + Quote(archive) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << test;
}

// Two samples whose archive would pass 4 GB (sparse files, so nothing is really read) are refused
// at once, before anything is written.
TEST_F(KitWindowTest, KitBeyondFourGigabytesIsRefusedBeforeAnythingIsWritten) {
  for (const char* name : {"big1.wav", "big2.wav"}) {
    const std::string path = samples / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::ftruncate(fd, (off_t(22) << 30) / 10), 0);
    ::close(fd);
  }
  DropOnPad(1, samples / "big1.wav");
  DropOnPad(2, samples / "big2.wav");
  TypeInto(Child<myEditLine>(view, "KitName"), "Big");
  const auto start = std::chrono::steady_clock::now();
  ExpectError(ClickGenerate(), kTooLarge);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Listing(TempPath()), "");
  EXPECT_EQ(Listing(DesktopPath()), "");
}

// A file drag of local-file URLs, written as the desktop hands them over (escapes and all).
bool DropUrls(QWidget* window, QPoint pos, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
  QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window->windowHandle(), &enter);
  QDropEvent drop(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window->windowHandle(), &drop);
  QApplication::processEvents();
  return drop.isAccepted();
}

// A name with a backslash would be read as "a/b.wav", another file; one that is not UTF-8 would
// lose its bytes and be packed as nothing. The pads and the picture zone refuse both, so the kit
// holds exactly what they show.
TEST_F(KitWindowTest, DropsOfNamesThePathTypeCannotHoldAreRefused) {
  ::mkdir((samples / "a").c_str(), 0755);
  WriteFile(samples / "a/b.wav", "the wrong sound");
  WriteFile(samples / "a\\b.wav", "the sound shown");
  WriteFile(samples / "caf\xE9.wav", "an old archive's sound");
  ::mkdir((samples / "p").c_str(), 0755);
  QImage wrong(8, 8, QImage::Format_RGB32);
  wrong.fill(Qt::red);
  ASSERT_TRUE(wrong.save(QString::fromStdString(samples / "p/q.png"), "PNG"));
  WriteFile(samples / "p\\q.png", "the picture shown");
  const std::string base = "file://" + samples.path() + "/";
  auto* zone = Child<qb::ImageDropZone>(view, "KitImage");
  const nglPath picture = zone->ImagePath();
  const struct {
    const char* what;
    QWidget* target;
    const char* escapedName;
  } drops[] = {
      {"backslash on pad 1", PadAt(view, 0), "a%5Cb.wav"},
      {"not UTF-8 on pad 2", PadAt(view, 1), "caf%E9.wav"},
      {"backslash on the picture zone", zone, "p%5Cq.png"},
  };
  for (const auto& d : drops) {
    SCOPED_TRACE(d.what);
    EXPECT_FALSE(DropUrls(W(), CentreInWindow(W(), d.target), {QUrl::fromEncoded((base + d.escapedName).c_str())}));
  }
  for (int pad : {0, 1}) {
    EXPECT_EQ(PadAt(view, pad)->NameLabel()->text(), "No Sample");
    EXPECT_TRUE(PadAt(view, pad)->GetSamplePath().IsEmpty());
  }
  EXPECT_EQ(zone->ImagePath(), picture);

  TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
  EXPECT_EQ(ClickGenerate().shown, kGenerated + DesktopPath() + "/Funk.zvkz");
  EXPECT_EQ(qbtest::Run("unzip -Z1 " + Quote(DesktopPath() + "/Funk.zvkz")), "Funk/Funk.zvk\nFunk/Funk.info\n");
}

// Two different samples of one name are refused with both paths, before anything is written; the
// same file on two pads is a kit.
TEST_F(KitWindowTest, TwoSamplesOfOneNameAreRefused) {
  ::mkdir((samples / "a").c_str(), 0755);
  ::mkdir((samples / "b").c_str(), 0755);
  WriteFile(samples / "a/kick.wav", "one kick");
  WriteFile(samples / "b/kick.wav", "another kick");
  DropOnPad(1, samples / "a/kick.wav");
  DropOnPad(2, samples / "b/kick.wav");
  TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
  ExpectError(ClickGenerate(), "Could not create kit. The samples \"" + samples / "a/kick.wav" + "\" and \"" +
                                   samples / "b/kick.wav" +
                                   "\" would have the same name in the kit. Please rename one of them.");
  EXPECT_EQ(Listing(TempPath()), "");
  EXPECT_EQ(Listing(DesktopPath()), "");

  DropOnPad(2, samples / "a/kick.wav");
  EXPECT_EQ(ClickGenerate().shown, kGenerated + DesktopPath() + "/Funk.zvkz");
  EXPECT_EQ(qbtest::Run("unzip -Z1 " + Quote(DesktopPath() + "/Funk.zvkz")),
            "Funk/Funk.zvk\nFunk/Funk.info\nFunk/kick.wav\nFunk/kick.wav\n");
}

// Without TEMP the intermediate files go to the user's own runtime folder, not to fixed names in
// the shared temporary folder.
TEST_F(KitWindowTest, WithoutTempTheFilesGoToAFolderOfTheUsersOwn) {
  const std::string temp = TempPath(), own = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quillbox";
  ::unsetenv("TEMP");
  DropOnPad(1, samples / "kick.wav");
  TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
  const Outcome o = ClickGenerate();
  ::setenv("TEMP", temp.c_str(), 1);
  EXPECT_EQ(o.shown, kGenerated + DesktopPath() + "/Funk.zvkz");
  EXPECT_EQ(Listing(own), "Funk.info\nFunk.zvk\n");
  qbtest::Run("rm -rf " + Quote(own));
}

// The tempo typed reaches the KitDescription file read by its grammar and kept in its range.
TEST_F(KitWindowTest, TempoTextReachesTheKitAsTheGrammarReadsIt) {
  TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
  const struct {
    const char* typed;
    const char* bpm;
  } cases[] = {
      {"1e309", "259.900000"}, {"1e400", "259.900000"}, {"-1e400", "60.000000"},
      {".5e3", "60.000000"},   {"1.e2", "60.000000"},   {"1e2", "100.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeInto(Child<myEditLine>(view, "KitBPM"), QString::fromUtf8(c.typed));
    EXPECT_EQ(ClickGenerate().shown, kGenerated + DesktopPath() + "/Funk.zvkz");
    EXPECT_NE(ReadFile(TempPath() + "/Funk.info").find(std::string("<BPM>") + c.bpm + "</BPM>"),
              std::string::npos)
        << ReadFile(TempPath() + "/Funk.info");
    EXPECT_EQ(Child<myEditLine>(view, "KitBPM")->TextRef(), QString::fromUtf8(c.typed));
  }
}

TEST(KitTempoTest, TextReadAsNumberAndKeptInRange) {
  const struct {
    const char* typed;
    double bpm;
  } cases[] = {
      {"1e309", 259.9}, {"1e400", 259.9}, {"-1e400", 60.0}, {".5e3", 60.0},
      {"1.e2", 60.0},   {"1e+2", 60.0},   {"2.5e2", 250.0}, {"259.9e0", 259.9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(qb::SyncView::TempoFromText(QString::fromUtf8(c.typed)), c.bpm);
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrivateHome();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
