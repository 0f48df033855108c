// Kit generation through the real window, on Qt's offscreen platform: the Generate button clicked on
// the view, the message read from its dialog and the "Error: " line from the console. What makes
// each message, and what is written or kept then, is for the kit builder's own tests: here each
// message goes through the window once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ImageDropZone.h"
#include "KitMessageTexts.h"
#include "MainWindow.h"
#include "PadDrop.h"
#include "SimpleButton.h"
#include "SyncView.h"
#include "TempoCases.h"
#include "ViewTestSupport.h"
#include "myEditText.h"
#include "nuiDialog.h"
#include "nuiFileSelector.h"
#include "nuiObject.h"

using namespace qbtest;

namespace {

std::string TempPath() { return PrivateHome() + "/tmp"; }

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

  TempDir samples;
  std::unique_ptr<qb::MainWindow> window;
  qb::SyncView* view = nullptr;
};

// Each of Generate's messages once: shown in the dialog, and written to the console as well (no
// screen shows the dialog here), as "Error: ..." where it is an error.
TEST_F(KitWindowTest, EachKitMessageIsShownAndWrittenToTheConsole) {
  const std::string kick = samples / "kick.wav";
  auto name = [&](const char* text) { TypeInto(Child<myEditLine>(view, "KitName"), QString::fromUtf8(text)); };
  auto sparse = [&](const std::string& file, off_t bytes) {
    const int fd = ::open((samples / file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
    return samples / file;
  };
  // A sysfs file claims a whole page and delivers one line: packing it fails like a full disk.
  const std::string shortRead = "/sys/kernel/mm/transparent_hugepage/enabled";
  const struct {
    const char* what;
    bool error;
    // Sets the window up and gives the message it must show; none where this system cannot.
    std::function<std::string()> arrange;
  } rows[] = {
      {"generated", false,
       [&] {
         DropOnPad(1, kick);
         name("Funk");
         return Generated(DesktopPath() + "/Funk.zvkz");
       }},
      {"name that leaves its folder", true,
       [&] {
         name("../escape");
         return kNameRefused;
       }},
      {"a file where the Shared folder should be", true,
       [&] {
         name("Funk");
         WriteFile(DesktopPath(), "a file");
         return ArchiveNotCreated(DesktopPath() + "/Funk.zvkz");
       }},
      {"sub-folder missing in the temporary folder", true,
       [&] {
         name("a/b");
         return FileNotCreated(TempPath() + "/a/b.info");
       }},
      {"two samples of one name", true,
       [&] {
         ::mkdir((samples / "a").c_str(), 0755);
         ::mkdir((samples / "b").c_str(), 0755);
         WriteFile(samples / "a/kick.wav", "one kick");
         WriteFile(samples / "b/kick.wav", "another kick");
         DropOnPad(1, samples / "a/kick.wav");
         DropOnPad(2, samples / "b/kick.wav");
         name("Funk");
         return SameEntryName(samples / "a/kick.wav", samples / "b/kick.wav");
       }},
      {"beyond 4 GB", true,
       [&] {
         DropOnPad(1, sparse("big1.wav", (off_t(22) << 30) / 10));
         DropOnPad(2, sparse("big2.wav", (off_t(22) << 30) / 10));
         name("Big");
         return kTooLarge;
       }},
      {"a sample that cannot be packed whole", true,
       [&] {
         if (::access(shortRead.c_str(), R_OK) != 0) return std::string();
         ::unlink((samples / "short.wav").c_str());
         EXPECT_EQ(::symlink(shortRead.c_str(), (samples / "short.wav").c_str()), 0);
         DropOnPad(1, samples / "short.wav");
         name("Funk");
         return KitNotCreated();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ClickWidget(W(), ButtonNamed(view, "Clear"));
    qbtest::Run("rm -rf " + Quote(DesktopPath()) + " " + Quote(TempPath()) + "/*");
    const std::string message = row.arrange();
    if (message.empty()) continue;
    const Outcome o = ClickGenerate();
    EXPECT_EQ(o.shown, message);
    EXPECT_NE(o.console.find((row.error ? "Error: " : "") + message + "\n"), std::string::npos) << o.console;
    if (!row.error) {
      EXPECT_EQ(o.console.find("Error: "), std::string::npos) << o.console;
    }
  }
  qbtest::Run("rm -rf " + Quote(DesktopPath()));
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
    // Local-file URLs, written as the desktop hands them over (escapes and all).
    EXPECT_FALSE(Drag(W(), UrlsData({QUrl::fromEncoded((base + d.escapedName).c_str())}))
                     .DropAt(CentreInWindow(W(), d.target)));
  }
  for (int pad : {0, 1}) {
    EXPECT_EQ(PadAt(view, pad)->NameLabel()->text(), "No Sample");
    EXPECT_TRUE(PadAt(view, pad)->GetSamplePath().IsEmpty());
  }
  EXPECT_EQ(zone->ImagePath(), picture);

  TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
  EXPECT_EQ(ClickGenerate().shown, Generated(DesktopPath() + "/Funk.zvkz"));
  EXPECT_EQ(qbtest::Run("unzip -Z1 " + Quote(DesktopPath() + "/Funk.zvkz")), "Funk/Funk.zvk\nFunk/Funk.info\n");
}

std::string SourceDir() {
  const char* s = std::getenv("QB_SOURCE_DIR");
  return s ? s : ".";
}

// What the phone finds in a kit: "ok", or what is wrong (tests/app/kit_phone_check.py), and what
// unzip and xmllint say of the archive and its VoiceManager file.
std::string PhoneCheck(const std::string& archive) {
  std::string out = qbtest::Run("python3 " + Quote(SourceDir() + "/tests/app/kit_phone_check.py") + " " + Quote(archive) +
                                " 2>&1");
  int status = 0;
  qbtest::Run("unzip -tq " + Quote(archive) + " >/dev/null 2>&1", &status);
  if (status != 0) out += "unzip -t fails\n";
  qbtest::Run("unzip -p " + Quote(archive) + " '*.zvk' | xmllint --noout - 2>&1", &status);
  if (status != 0) out += "xmllint fails\n";
  return out;
}

// The entry names' bytes, one name a line (unzip shows them translated from an old DOS code page).
std::string EntryNames(const std::string& archive) {
  return qbtest::Run("python3 -c \"import sys, zipfile; sys.stdout.buffer.write(b''.join("
                     "i.orig_filename.encode('cp437') + b'\\n' for i in zipfile.ZipFile(sys.argv[1]).infolist()))\" " +
                     Quote(archive));
}

// The phone unpacks a kit into a file system that ignores letter case and Unicode normalization,
// and finds each sample by its SamplePath. Two samples that it would take for one are refused, as
// is a name that a kit cannot hold as it is; a name written decomposed is packed composed.
TEST_F(KitWindowTest, SampleNamesAsThePhonesFileSystemReadsThem) {
  const std::string nfd = "e\xCC\x81";  // e and a combining acute accent
  enum Expect { Made, SameName, NameRefused };
  const struct {
    const char* what;
    std::string pad1, pad2;  // files under the samples folder; pad 2 may be empty
    bool pad1Gone;           // deleted after its drop
    Expect expect;
  } rows[] = {
      {"case pair from two folders", "f1/Kick.wav", "f2/kick.wav", false, SameName},
      {"case pair in one folder", "f3/Hat.wav", "f3/HAT.wav", false, SameName},
      {"Latin-1 case pair", "f4/\xC3\x89.wav", "f4/\xC3\xA9.wav", false, SameName},
      {"Latin-1 case pair, umlaut", "f5/\xC3\x84.wav", "f5/\xC3\xA4.wav", false, SameName},
      {"composed beside decomposed", "f6/\xC3\xA9.wav", "f7/" + nfd + ".wav", false, SameName},
      {"a deleted sample beside its case twin", "f8/Kick.wav", "f8/kick.wav", true, SameName},
      {"a lone decomposed name", "f9/snare" + nfd + ".wav", "", false, Made},
      {"names that differ", "f10/Kick.wav", "f10/Snare.wav", false, Made},
      {"an emoji", "f11/\xF0\x9F\xA5\x81" "drum.wav", "", false, NameRefused},
      {"a control character", "f12/ctl\x01.wav", "", false, NameRefused},
      {"a tab", "f13/a\tb.wav", "", false, NameRefused},
  };
  const std::string archive = DesktopPath() + "/Funk.zvkz";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ClickWidget(W(), ButtonNamed(view, "Clear"));
    qbtest::Run("rm -rf " + Quote(DesktopPath()) + "/* " + Quote(TempPath()) + "/*");
    WriteFile(archive, "an earlier kit");
    const std::string first = samples / row.pad1;
    qbtest::Run("mkdir -p " + Quote(first.substr(0, first.rfind('/'))));
    WriteFile(first, "the first sound " + row.pad1);
    DropOnPad(1, first);
    std::string second;
    if (!row.pad2.empty()) {
      second = samples / row.pad2;
      qbtest::Run("mkdir -p " + Quote(second.substr(0, second.rfind('/'))));
      WriteFile(second, "the second sound " + row.pad2);
      DropOnPad(2, second);
    }
    if (row.pad1Gone) ::unlink(first.c_str());
    TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
    const Outcome o = ClickGenerate();
    if (row.expect != Made) {
      EXPECT_EQ(o.shown, row.expect == SameName ? SameEntryName(first, second) : SampleNameRefused(first));
      EXPECT_EQ(qbtest::Run("ls -A " + Quote(DesktopPath())), "Funk.zvkz\n");
      EXPECT_EQ(ReadFile(archive), "an earlier kit");
      continue;
    }
    ASSERT_EQ(o.shown, Generated(archive));
    EXPECT_EQ(PhoneCheck(archive), "ok\n");
    if (row.pad2.empty()) {
      // The entry and the SamplePath both hold the composed name, byte for byte.
      EXPECT_EQ(EntryNames(archive), "Funk/Funk.zvk\nFunk/Funk.info\nFunk/snare\xE9.wav\n");
      EXPECT_NE(qbtest::Run("unzip -p " + Quote(archive) + " Funk/Funk.zvk").find("SamplePath=\"snare\xC3\xA9.wav\""),
                std::string::npos);
    }
  }
}

// The Shared folder loses at start, and whenever it is chosen, the part files that killed kit
// generations left there: those unchanged for two minutes. Fresh ones may be a running one's.
TEST_F(KitWindowTest, StaleKitPartsGoAtStartAndWhenTheSharedFolderIsChosen) {
  auto part = [](const std::string& path, int ageSeconds) {
    WriteFile(path, "PK half a kit");
    const timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  auto listing = [](const std::string& folder) { return qbtest::Run("ls -A " + Quote(folder) + " | LC_ALL=C sort"); };
  window.reset();
  qbtest::Run("rm -rf " + Quote(DesktopPath()));
  ::mkdir(DesktopPath().c_str(), 0755);
  part(DesktopPath() + "/.Big.zvkz.k1ll3d00.part", 180);
  part(DesktopPath() + "/.Big.zvkz.runn1ng0.part", 60);
  part(DesktopPath() + "/.Big.wav.Ab12Cd.part", 60);  // an upload's, still fresh
  window = OpenMainWindow();
  view = ViewOf(window.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(listing(DesktopPath()), ".Big.wav.Ab12Cd.part\n.Big.zvkz.runn1ng0.part\n");

  TempDir other;
  part(other / ".Old.zvkz.k1ll3d00.part", 180);
  part(other / ".Old.zvkz.runn1ng0.part", 60);
  ClickWidget(W(), Child<QWidget>(view, "ShareTab"));
  ClickWidget(W(), Child<QWidget>(view, "ShareBrowse"));
  nuiDialog* dialog = nuiDialog::TopDialog(W());
  ASSERT_NE(dialog, nullptr);
  FirstOfType<nuiFileSelector>(dialog)->Choose(nglPath(QString::fromStdString(other.path())));
  AnswerOk(W());
  EXPECT_EQ(listing(other.path()), ".Old.zvkz.runn1ng0.part\n");
  qbtest::Run("rm -rf " + Quote(DesktopPath()));
}

// The tempo typed reaches the KitDescription file read by its grammar and kept in its range; the
// field keeps the text as typed.
TEST_F(KitWindowTest, TempoTextReachesTheKitAsTheGrammarReadsIt) {
  TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
  for (const auto& c : kTempoCases) {
    SCOPED_TRACE(c.typed);
    const QString typed = QString::fromUtf8(c.typed);
    // Key clicks carry ASCII only (QTest asserts on anything else).
    if (std::any_of(typed.begin(), typed.end(), [](QChar ch) { return ch.unicode() > 0x7F; })) continue;
    TypeInto(Child<myEditLine>(view, "KitBPM"), typed);
    EXPECT_EQ(ClickGenerate().shown, Generated(DesktopPath() + "/Funk.zvkz"));
    char bpm[32];
    std::snprintf(bpm, sizeof bpm, "<BPM>%f</BPM>", c.bpm);
    EXPECT_NE(ReadFile(TempPath() + "/Funk.info").find(bpm), std::string::npos) << ReadFile(TempPath() + "/Funk.info");
    EXPECT_EQ(Child<myEditLine>(view, "KitBPM")->TextRef(), typed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrivateHome();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
