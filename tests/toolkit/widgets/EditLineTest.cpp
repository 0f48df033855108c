// The single-line editor: its paste, and its length limit by whole user-perceived characters.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QTest>

#include "WidgetTestSupport.h"
#include "nuiEditText.h"

namespace {

class EditLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qbtest::EnsureApp(); }
  void SetUp() override {
    mLine = new nuiEditLine(nglString(), &mHost);
    mLine->setGeometry(10, 10, 300, 30);
    mHost.resize(400, 100);
    mHost.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mHost));
    mLine->setFocus();
  }
  QWidget mHost;
  nuiEditLine* mLine = nullptr;
};

const QString kFlag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");   // two regional indicators
const QString kToned = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // a thumb and its skin tone
const QString kAccented = QString::fromUtf8("e\xCC\x81");                      // e and a combining accent

TEST_F(EditLineTest, PastesWithControlV) {
  QApplication::clipboard()->setText(QStringLiteral("PASTED"));
  QTest::keyClick(mLine, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(mLine->TextRef(), "PASTED");
}

TEST_F(EditLineTest, LengthLimitCutsAfterEachKey) {
  mLine->LimitLength(42);
  QTest::keyClicks(mLine, QString(43, QLatin1Char('a')));
  EXPECT_EQ(mLine->TextRef(), QString(42, QLatin1Char('a')));
  // A key typed in the middle of a full field stays; the end is cut.
  mLine->ReplaceText(QStringLiteral("0123456789"));
  mLine->LimitLength(10);
  mLine->setCursorPosition(0);
  QTest::keyClick(mLine, Qt::Key_X);
  EXPECT_EQ(mLine->TextRef(), "x012345678");
  EXPECT_EQ(mLine->cursorPosition(), 1);
}

// What comes in is kept up to its last whole character that fits, on the routes that do not go
// through a key: the text replaced, an insertion, and a lower limit.
TEST_F(EditLineTest, LimitKeepsWholeCharacters) {
  mLine->LimitLength(10);
  const QString six(6, QLatin1Char('i'));
  const struct {
    QString in, kept;
  } cases[] = {
      {six + kFlag, six + kFlag},
      {six + "x" + kFlag, six + "x"},
      {six + "x" + kToned, six + "x"},
      {six + "xyz" + kAccented, six + "xyz"},
      {six + "xy" + kAccented, six + "xy" + kAccented},
  };
  for (const auto& c : cases) {
    mLine->ReplaceText(c.in);
    EXPECT_EQ(mLine->TextRef(), c.kept);
    mLine->ReplaceText(six);
    mLine->end(false);
    mLine->insert(c.in.mid(6));
    EXPECT_EQ(mLine->TextRef(), c.kept);
  }
  // Inserted in the middle: what follows the cursor stays, and the insertion is cut.
  mLine->ReplaceText(QStringLiteral("abcdefgh"));
  mLine->setCursorPosition(4);
  mLine->insert("x" + kFlag);
  EXPECT_EQ(mLine->TextRef(), "abcdxefgh");
  // A lower limit cuts by whole characters too.
  mLine->ReplaceText(six + kFlag);
  mLine->LimitLength(8);
  EXPECT_EQ(mLine->TextRef(), six);
}

}  // namespace
