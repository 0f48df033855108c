// Kit text fields (real key events, the in-process clipboard) and the kit picture zone (file drags
// through a window).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QPointer>
#include <QTest>

#include "ImageDropZone.h"
#include "WidgetTestSupport.h"
#include "myEditText.h"
#include "nuiImage.h"
#include "nuiObject.h"

namespace {

// Each test starts with "PASTED" on the clipboard, so any paste would change the field text
// visibly.
class KitFieldsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qbtest::EnsureApp(); }
  void SetUp() override {
    mHost.resize(400, 300);
    QApplication::clipboard()->setText(QStringLiteral("PASTED"));
  }
  // Shows the field in the host window with the keyboard focus.
  void Focus(QWidget* pField) {
    pField->setParent(&mHost);
    pField->setGeometry(10, 10, 300, 100);
    mHost.show();
    // In this helper ASSERT returns only from Focus, not from the test, which then goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mHost));
    pField->setFocus();
  }
  // Precondition: any widget that is not a QLineEdit must be a QPlainTextEdit, since it is cast
  // without a check.
  static QString Text(QWidget* pField) {
    if (auto* line = qobject_cast<QLineEdit*>(pField)) return line->text();
    return static_cast<QPlainTextEdit*>(pField)->toPlainText();
  }
  QWidget mHost;
};

TEST_F(KitFieldsTest, ControlVNeverPastesOtherShortcutsStay) {
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "myEditText" : "myEditLine");
    QWidget* field = multi ? static_cast<QWidget*>(new myEditText) : static_cast<QWidget*>(new myEditLine);
    Focus(field);
    // The kit fields report the toolkit's class names, not their own.
    EXPECT_EQ(nuiObject::GetObjectClass(field), multi ? "nuiEditText" : "nuiEditLine");
    // As the very first key.
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(field), "");
    QTest::keyClicks(field, "abc");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(field), "abc");
    // Select all and copy still work.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    // Ctrl+A then Ctrl+C replaced "PASTED" with the field's text, so copying goes through.
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(field), "abc");
    // The field is a child of mHost, and deleting it also removes it from the host.
    delete field;
    // Restored so the next loop pass again starts with a known clipboard.
    QApplication::clipboard()->setText(QStringLiteral("PASTED"));
  }
  // The toolkit editor itself does paste (tests/toolkit/widgets): the refusal is the kit fields' own.
}

TEST_F(KitFieldsTest, EnterAddsALineOnlyInTheMultiLineField) {
  auto* line = new myEditLine;
  Focus(line);
  QTest::keyClicks(line, "ab");
  QTest::keyClick(line, Qt::Key_Return);
  // Neither Return nor keypad Enter inserts anything in the single-line field, so the typed "ab"
  // and "c" join into "abc".
  QTest::keyClick(line, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClicks(line, "c");
  EXPECT_EQ(line->TextRef(), "abc");

  auto* text = new myEditText;
  Focus(text);
  QTest::keyClicks(text, "ab");
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClicks(text, "c");
  EXPECT_EQ(text->TextRef(), "ab\nc");
  // Replacing with an empty string clears the multi-line field.
  text->ReplaceText(QString());
  EXPECT_EQ(text->TextRef(), "");
}

const QColor kFirst(200, 0, 0);
const QColor kSecond(0, 0, 200);

// All three pictures are 40x40, so a zone at (10, 10) covers 10..50, and drops at (30, 30) land
// inside it.
class ImageDropZoneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qbtest::EnsureApp(); }
  void SetUp() override {
    mDefault = qbtest::WritePicture(mDir / "kit.png", QSize(40, 40), QColor(0, 200, 0));
    mFirst = qbtest::WritePicture(mDir / "first.png", QSize(40, 40), kFirst);
    mSecond = qbtest::WritePicture(mDir / "second.png", QSize(40, 40), kSecond);
    mHost.resize(200, 200);
  }
  // Defaults to the kit zone. BrokenZone reuses the same fixture through this parameter.
  template <class Zone = qb::ImageDropZone>
  Zone* Make() {
    auto* zone = new Zone(nglPath(mDefault), &mHost);
    zone->move(10, 10);
    mHost.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&mHost));
    return zone;
  }
  // Returns what Capture collected during the drop. Tests expect it empty on success and an error
  // line on failure.
  std::string Drop(const QStringList& paths) {
    qbtest::Capture console(2);
    qbtest::Drag drag(&mHost, qbtest::FilesData(paths));
    EXPECT_TRUE(drag.DropAt(QPoint(30, 30)));
    return console.Text();
  }
  // Delivers pending deleteLater requests now, so the QPointers to replaced pictures read null at
  // once.
  static void DeleteLaterNow() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // Counts only direct nuiImage children. After a replace and DeleteLaterNow it must be 1 again.
  static int Pictures(QWidget* pZone) {
    return int(pZone->findChildren<nuiImage*>(QString(), Qt::FindDirectChildrenOnly).size());
  }
  // (20, 20) is the centre of a 40x40 picture.
  static QColor Shown(QWidget* pZone) { return pZone->grab().toImage().pixelColor(20, 20); }

  qbtest::TempDir mDir;
  QString mDefault, mFirst, mSecond;
  QWidget mHost;
};

TEST_F(ImageDropZoneTest, BuiltWithItsDefaultPicture) {
  auto* zone = Make();
  EXPECT_EQ(nuiObject::GetObjectClass(zone), "nuiImageDropZone");
  EXPECT_EQ(zone->ImagePath().GetPathName(), mDefault);
  EXPECT_EQ(Pictures(zone), 1);
  EXPECT_EQ(zone->ShownImage()->GetPath().GetPathName(), mDefault);
  EXPECT_FALSE(zone->IsDragHover());
}

TEST_F(ImageDropZoneTest, DropsReplaceThePictureFirstPathOnly) {
  auto* zone = Make();
  int changes = 0;
  QObject::connect(zone, &nuiImageDropZone::ImageChanged, [&](const nglPath&, nuiImage*) { ++changes; });
  QPointer<nuiImage> original = zone->ShownImage();

  // The highlight shows over a picture that fills the zone.
  const QColor picture = zone->grab().toImage().pixelColor(1, 1);
  qbtest::Drag hover(&mHost, qbtest::FilesData({mFirst}));
  hover.MoveTo(QPoint(30, 30));
  EXPECT_TRUE(zone->IsDragHover());
  // During the hover, the highlight colour is drawn over the corner pixel that the picture fills.
  EXPECT_EQ(zone->grab().toImage().pixelColor(1, 1), QColor(230, 230, 255));
  hover.Leave();
  EXPECT_FALSE(zone->IsDragHover());
  EXPECT_EQ(zone->grab().toImage().pixelColor(1, 1), picture);

  // Of three dropped paths only the first is taken, and nothing is written.
  EXPECT_EQ(Drop({mFirst, mSecond, mDefault}), "");
  EXPECT_FALSE(zone->IsDragHover());
  EXPECT_EQ(zone->ImagePath().GetPathName(), mFirst);
  // The old picture is removed by a deferred delete, so its QPointer is null only after this call.
  DeleteLaterNow();
  EXPECT_TRUE(original.isNull());
  EXPECT_EQ(Pictures(zone), 1);
  EXPECT_EQ(Shown(zone), kFirst);

  QPointer<nuiImage> first = zone->ShownImage();
  Drop({mSecond});
  DeleteLaterNow();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(zone->ImagePath().GetPathName(), mSecond);
  EXPECT_EQ(Shown(zone), kSecond);
  // One ImageChanged per drop. The later ReplaceImage call is not checked against this count.
  EXPECT_EQ(changes, 2);

  // Back to the default picture, as the form's Clear does.
  QPointer<nuiImage> second = zone->ShownImage();
  // Calls ReplaceImage directly with a fresh picture and its path, not through a drop.
  zone->ReplaceImage(new nuiImage(nglPath(mDefault)), nglPath(mDefault));
  DeleteLaterNow();
  EXPECT_TRUE(second.isNull());
  EXPECT_EQ(zone->ImagePath().GetPathName(), mDefault);
  EXPECT_EQ(Pictures(zone), 1);
}

// A non-picture file is still taken as the path. The new picture widget exists but is not loaded,
// so the default green is gone.
TEST_F(ImageDropZoneTest, AnyFileIsTakenAndShowsNothing) {
  auto* zone = Make();
  const std::string text = mDir / "notes.txt";
  qbtest::WriteFile(text, "not a picture");
  Drop({QString::fromStdString(text)});
  DeleteLaterNow();
  EXPECT_EQ(zone->ImagePath().GetPathName(), QString::fromStdString(text));
  ASSERT_EQ(Pictures(zone), 1);
  EXPECT_FALSE(zone->ShownImage()->IsLoaded());
  EXPECT_NE(Shown(zone), QColor(0, 200, 0));
}

// A zone whose picture widgets cannot be made.
class BrokenZone : public qb::ImageDropZone {
 public:
  using qb::ImageDropZone::ImageDropZone;

 protected:
  // Making every picture widget fail, so a drop prints the error line and must leave the shown
  // picture, path and child count unchanged.
  nuiImage* MakeImage(const nglPath&) override { return nullptr; }
};

TEST_F(ImageDropZoneTest, NoPictureWidgetKeepsEverything) {
  auto* zone = Make<BrokenZone>();
  nuiImage* shown = zone->ShownImage();
  int changes = 0;
  QObject::connect(zone, &nuiImageDropZone::ImageChanged, [&](const nglPath&, nuiImage*) { ++changes; });
  // The whole captured text must be exactly this one line.
  EXPECT_EQ(Drop({mFirst}), "Error while loading the image\n");
  DeleteLaterNow();
  EXPECT_EQ(zone->ShownImage(), shown);
  EXPECT_EQ(zone->ImagePath().GetPathName(), mDefault);
  EXPECT_EQ(Pictures(zone), 1);
  // No ImageChanged is emitted when the picture widget cannot be made.
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(zone->IsDragHover());
}

}  // namespace
