// Sample pads: widget tree, file drags delivered through a window, the hover frame's pixels and the
// console line of every drop.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "PadDrop.h"
#include "WidgetTestSupport.h"
#include "nuiImage.h"
#include "nuiObject.h"

namespace {

const QColor kFrame(230, 230, 255);
const QColor kPad(20, 20, 20);

class PadDropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qbtest::EnsureApp(); }

  void SetUp() override {
    // Like the pad picture: opaque inside, a transparent rim (2 pixels here).
    mPicture = qbtest::WritePicture(mDir / "pad.png", QSize(76, 76), kPad, 2);
    mHost.resize(300, 200);
    mPad1 = new qb::PadDrop(1, nglPath(mPicture), &mHost);
    mPad2 = new qb::PadDrop(2, nglPath(mPicture), &mHost);
    mPad1->move(10, 10);
    mPad2->move(90, 10);
    mHost.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mHost));
  }

  QString File(const std::string& name) {
    const std::string path = mDir / name;
    qbtest::WriteFile(path, "data");
    return QString::fromStdString(path);
  }

  // Drops `paths` on pad 1 and returns the console output.
  std::string DropOnPad1(const QStringList& paths) {
    qbtest::Capture console(2);
    qbtest::Drag drag(&mHost, qbtest::FilesData(paths));
    EXPECT_TRUE(drag.DropAt(QPoint(40, 40)));
    return console.Text();
  }

  static QString Name(qb::PadDrop* pPad) { return pPad->NameLabel()->text(); }

  qbtest::TempDir mDir;
  QString mPicture;
  QWidget mHost;
  qb::PadDrop* mPad1 = nullptr;
  qb::PadDrop* mPad2 = nullptr;
};

TEST_F(PadDropTest, WidgetTree) {
  qb::PadDrop pad16(16, nglPath(mPicture));
  for (auto [pad, number] : {std::pair{mPad1, "1"}, std::pair{&pad16, "16"}}) {
    EXPECT_EQ(nuiObject::GetObjectClass(pad), "nuiSimpleContainer");
    EXPECT_EQ(pad->size(), QSize(76, 76));
    const auto labels = pad->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), number);
    EXPECT_EQ(labels[0]->pos(), QPoint(4, 56));
    EXPECT_EQ(labels[1], pad->NameLabel());
    EXPECT_EQ(labels[1]->text(), "No Sample");
    EXPECT_EQ(labels[1]->geometry(), QRect(2, 4, 70, 20));
    for (QLabel* l : labels) EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    EXPECT_TRUE(pad->GetSamplePath().IsEmpty());
  }
  // The program's own pad picture, from the resources.
  qb::PadDrop real(1, nglPath("rsrc:/images/pad.png"));
  EXPECT_EQ(real.size(), QSize(76, 76));
}

TEST_F(PadDropTest, IsAudioFileByNameOnly) {
  const struct {
    const char* path;
    bool audio;
  } rows[] = {
      {"/a/Kick.WAV", true},  {"/a/snare.Aif", true},   {"/a/loop.wave", true}, {"/a/x.aiff", true},
      {"/a/.wav", true},      {"/a/Set.wav", true},     {"/a/loop.mp3", false}, {"/a/x.aifc", false},
      {"/a/x.wav.bak", false}, {"/a/wav", false},       {"/a.wav/x", false},    {"", false},
      {"C:\\Samples\\hat.WaVe", true},
  };
  for (const auto& r : rows) EXPECT_EQ(qb::PadDrop::IsAudioFile(nglPath(r.path)), r.audio) << r.path;
}

TEST_F(PadDropTest, HoverFrameLiesUnderThePicture) {
  auto pixel = [this](QPoint p) { return mPad1->grab().toImage().pixelColor(p); };
  const QColor before = pixel({1, 38});
  EXPECT_NE(before, kFrame);

  qbtest::Drag drag(&mHost, qbtest::FilesData({File("a.wav")}));
  EXPECT_TRUE(drag.MoveTo(QPoint(40, 40)));
  EXPECT_TRUE(mPad1->IsHovered());
  // The stroke covers 0..4 from each edge; the picture covers it from 2 on.
  EXPECT_EQ(pixel({1, 38}), kFrame);
  EXPECT_EQ(pixel({74, 38}), kFrame);
  EXPECT_EQ(pixel({38, 0}), kFrame);
  EXPECT_EQ(pixel({3, 38}), kPad);
  EXPECT_EQ(pixel({38, 38}), kPad);

  drag.Leave();
  EXPECT_FALSE(mPad1->IsHovered());
  EXPECT_EQ(pixel({1, 38}), before);
}

TEST_F(PadDropTest, FrameFollowsTheDragFromPadToPad) {
  qbtest::Drag drag(&mHost, qbtest::FilesData({File("a.wav")}));
  drag.MoveTo(QPoint(40, 40));
  EXPECT_TRUE(mPad1->IsHovered());
  EXPECT_FALSE(mPad2->IsHovered());
  drag.MoveTo(QPoint(120, 40));
  EXPECT_FALSE(mPad1->IsHovered());
  EXPECT_TRUE(mPad2->IsHovered());
}

TEST_F(PadDropTest, AcceptsWithTheLinkEffect) {
  qbtest::Drag link(&mHost, qbtest::FilesData({File("a.wav")}));
  EXPECT_TRUE(link.MoveTo(QPoint(40, 40)));
  EXPECT_EQ(link.Action(), Qt::LinkAction);
  EXPECT_TRUE(link.DropAt(QPoint(40, 40)));
  EXPECT_EQ(link.Action(), Qt::LinkAction);
  // A desktop that offers no linking still gets its drop, with the effect it proposes.
  qbtest::Drag copy(&mHost, qbtest::FilesData({File("b.wav")}), Qt::CopyAction);
  EXPECT_TRUE(copy.DropAt(QPoint(40, 40)));
  EXPECT_EQ(copy.Action(), Qt::CopyAction);
  EXPECT_EQ(Name(mPad1), "b.wav");
}

TEST_F(PadDropTest, TextDragIsRefused) {
  qbtest::Capture console(2);
  qbtest::Drag drag(&mHost, qbtest::TextData("/tmp/x.wav"));
  EXPECT_FALSE(drag.MoveTo(QPoint(40, 40)));
  EXPECT_FALSE(mPad1->IsHovered());
  EXPECT_FALSE(drag.DropAt(QPoint(40, 40)));
  EXPECT_EQ(console.Text(), "");
  EXPECT_EQ(Name(mPad1), "No Sample");
}

TEST_F(PadDropTest, DropTakesTheFirstAudioPathOnly) {
  const QString kick = File("Kick.WAV");
  EXPECT_EQ(DropOnPad1({kick, File("b.wav")}), "Dropped file: " + kick.toStdString() + "\n");
  EXPECT_EQ(mPad1->GetSamplePath().GetPathName(), kick);
  EXPECT_EQ(Name(mPad1), "Kick.WAV");
  EXPECT_FALSE(mPad1->IsHovered());
  EXPECT_NE(mPad1->grab().toImage().pixelColor(1, 38), kFrame);
  EXPECT_EQ(Name(mPad2), "No Sample");

  // Replaced by a later audio drop.
  const QString loop = File("loop.wave");
  DropOnPad1({loop});
  EXPECT_EQ(mPad1->GetSamplePath().GetPathName(), loop);
  EXPECT_EQ(Name(mPad1), "loop.wave");

  // A refused first path keeps the sample, even when a later path is audio; the line is written.
  const QString text = File("notes.txt");
  EXPECT_EQ(DropOnPad1({text, File("c.wav")}), "Dropped file: " + text.toStdString() + "\n");
  EXPECT_EQ(mPad1->GetSamplePath().GetPathName(), loop);
  EXPECT_EQ(Name(mPad1), "loop.wave");
}

// A name the path type would change (a backslash becomes "/", bytes that are not UTF-8 become
// U+FFFD) would make the pad show one file and the kit pack another, or none: such a drag is
// refused whole, and the pad keeps what it had.
TEST_F(PadDropTest, NamesThePathTypeCannotHoldAreRefused) {
  const QString kept = File("kept.wav");
  DropOnPad1({kept});
  QDir(QString::fromStdString(mDir.path())).mkdir("a");
  const QString slashed = File("a/b.wav");
  const QString backslashed = File("a\\b.wav");
  const std::string latin1 = mDir / "caf\xE9.wav";
  qbtest::WriteFile(latin1, "data");
  auto url = [this](const char* escapedName) {
    return QUrl::fromEncoded(("file://" + mDir.path() + "/" + escapedName).c_str());
  };
  const struct {
    const char* what;
    QList<QUrl> urls;
  } rows[] = {
      {"backslash", {QUrl::fromLocalFile(backslashed)}},
      {"backslash, escaped", {url("a%5Cb.wav")}},
      {"not UTF-8", {url("caf%E9.wav")}},
      {"a good name first", {QUrl::fromLocalFile(slashed), url("caf%E9.wav")}},
      {"NUL", {url("x%00.wav")}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto* data = new QMimeData;
    data->setUrls(r.urls);
    qbtest::Capture console(2);
    qbtest::Drag drag(&mHost, data);
    EXPECT_FALSE(drag.MoveTo(QPoint(40, 40)));
    EXPECT_FALSE(mPad1->IsHovered());
    EXPECT_FALSE(drag.DropAt(QPoint(40, 40)));
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(mPad1->GetSamplePath().GetPathName(), kept);
    EXPECT_EQ(Name(mPad1), "kept.wav");
  }
  // The file the pad would have taken instead is still taken when it is the one dropped.
  DropOnPad1({slashed});
  EXPECT_EQ(mPad1->GetSamplePath().GetPathName(), slashed);
}

TEST_F(PadDropTest, FoldersAreJudgedByName) {
  QDir(QString::fromStdString(mDir.path())).mkdir("Set.wav");
  QDir(QString::fromStdString(mDir.path())).mkdir("Drums");
  DropOnPad1({QString::fromStdString(mDir / "Drums")});
  EXPECT_TRUE(mPad1->GetSamplePath().IsEmpty());
  DropOnPad1({QString::fromStdString(mDir / "Set.wav")});
  EXPECT_EQ(Name(mPad1), "Set.wav");
}

TEST_F(PadDropTest, ClearEmptiesThePad) {
  mPad2->Clear();
  EXPECT_EQ(Name(mPad2), "No Sample");
  EXPECT_TRUE(mPad2->GetSamplePath().IsEmpty());
  DropOnPad1({File("x.aif")});
  mPad1->Clear();
  EXPECT_EQ(Name(mPad1), "No Sample");
  EXPECT_TRUE(mPad1->GetSamplePath().IsEmpty());
}

}  // namespace
