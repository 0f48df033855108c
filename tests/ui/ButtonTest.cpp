// Picture buttons and tabs on the offscreen platform, with QtTest's mouse events and grabbed pixels.
#include <gtest/gtest.h>

#include <QTest>

#include "SimpleButton.h"
#include "WidgetTestSupport.h"
#include "nuiEventTarget.h"
#include "nuiImage.h"
#include "nuiObject.h"

namespace {

// Fill colours of the two state pictures and of the extra child widget. The tests tell which
// picture is drawn by comparing grabbed pixels with these colours.
const QColor kReleased(200, 0, 0);
const QColor kPressed(0, 0, 200);
const QColor kExtra(0, 200, 0);

// Counts the program's events and the toolkit's notifications of one button.
struct Listener {
  // Toolkit notifications (ButtonPressed, ButtonDePressed) share one counter. Released is linked
  // only when the button is a nuiToggleButton, so a push button always keeps released at 0.
  explicit Listener(nuiButton* pButton) {
    sink.Link(pButton->Activated, &Listener::OnActivated, pButton);
    sink.Link(pButton->ButtonPressed, &Listener::OnNotified, nullptr);
    sink.Link(pButton->ButtonDePressed, &Listener::OnNotified, nullptr);
    if (auto* tab = dynamic_cast<nuiToggleButton*>(pButton)) sink.Link(tab->Released, &Listener::OnReleased, tab);
  }
  // HandlerParam is the pointer given as the third Link argument, the button itself, so tests can
  // check that Activated came from the expected button.
  bool OnActivated(const nuiEvent& e) {
    ++activated;
    lastParam = e.HandlerParam;
    return false;
  }
  bool OnReleased(const nuiEvent&) {
    ++released;
    return false;
  }
  bool OnNotified(const nuiEvent&) {
    ++notified;
    return false;
  }
  // Formatted as "activated/released/notified". For example, one tab press from released gives
  // "1/0/1".
  std::string Counts() const {
    return std::to_string(activated) + "/" + std::to_string(released) + "/" + std::to_string(notified);
  }
  int activated = 0, released = 0, notified = 0;
  void* lastParam = nullptr;
  // Declared after the counters, so it is constructed after them and destroyed before them.
  nuiEventSink<Listener> sink{this};
};

class ButtonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qbtest::EnsureApp(); }

  // Released picture 60x20 and pressed picture 40x30. The size checks expect 60x30 from these.
  void SetUp() override {
    // Different sizes: the button takes the larger width and the larger height.
    mReleased = qbtest::WritePicture(mDir / "up.png", QSize(60, 20), kReleased);
    mPressed = qbtest::WritePicture(mDir / "down.png", QSize(40, 30), kPressed);
    // Buttons sit at (10, 10) and cover 10..70 by 10..40, so the release point (150, 80) used by
    // the mouse tests lies inside the host but outside every button.
    mHost.resize(200, 100);
  }

  template <class B>
  B* Make() {
    // Parented to mHost, which deletes it, so the tests never delete buttons themselves.
    auto* button = new B(nglPath(mReleased), nglPath(mPressed), &mHost);
    button->move(10, 10);
    mHost.show();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&mHost));
    return button;
  }

  // The colour the button shows at (5, 5).
  static QColor Shown(QWidget* pButton) { return pButton->grab().toImage().pixelColor(5, 5); }

  qbtest::TempDir mDir;
  QString mReleased, mPressed;
  QWidget mHost;
};

// Both button kinds hold exactly two direct nuiImage children, released picture first.
TEST_F(ButtonTest, BuiltFromTwoPictures) {
  auto* push = Make<qb::SimpleButton>();
  auto* tab = Make<qb::ToggleButton>();
  EXPECT_EQ(nuiObject::GetObjectClass(push), "SimpleButton");
  EXPECT_EQ(nuiObject::GetObjectClass(tab), "ToggleButton");
  for (nuiButton* b : {static_cast<nuiButton*>(push), static_cast<nuiButton*>(tab)}) {
    const auto pictures = b->findChildren<nuiImage*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0]->GetPath().GetPathName(), mReleased);
    EXPECT_EQ(pictures[1]->GetPath().GetPathName(), mPressed);
    EXPECT_FALSE(b->IsDecorated());
    EXPECT_FALSE(b->IsPressed());
    EXPECT_EQ(b->size(), QSize(60, 30));
    EXPECT_EQ(Shown(b), kReleased);
  }
  // A button built from a caption rather than pictures reports itself as decorated.
  qb::SimpleButton captioned(QStringLiteral("Caption"));
  EXPECT_TRUE(captioned.IsDecorated());
  EXPECT_EQ(nuiObject::GetObjectClass(&captioned), "SimpleButton");
}

// The starting state is set through the base setter, which fires neither program event. The tab's
// own setter fires Activated for true and Released for false, even when the state is unchanged.
// Only a real change adds a notification, so true to true gives "1/0/0".
TEST_F(ButtonTest, TabSetterFiresEvenWhenNothingChanged) {
  // Activated/Released/ButtonPressed+ButtonDePressed after one ChangePressed from a given state.
  struct Row {
    bool from, to;
    const char* counts;
  } rows[] = {
      {false, true, "1/0/1"},
      {true, true, "1/0/0"},
      {true, false, "0/1/1"},
      {false, false, "0/1/0"},
  };
  auto* tab = Make<qb::ToggleButton>();
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.from) + "->" + std::to_string(r.to));
    // Qualified call skips the override. The Listener is made afterwards, so nothing from this
    // step is counted.
    tab->nuiButton::ChangePressed(r.from);
    Listener l(tab);
    tab->ChangePressed(r.to);
    EXPECT_EQ(l.Counts(), r.counts);
    EXPECT_EQ(tab->IsPressed(), r.to);
    EXPECT_EQ(Shown(tab), r.to ? kPressed : kReleased);
    if (r.to) {
      // lastParam is written only by Activated, which fires only when pressing.
      EXPECT_EQ(l.lastParam, tab);
    }
  }
}

TEST_F(ButtonTest, BaseSetterFiresNeitherEvent) {
  auto* tab = Make<qb::ToggleButton>();
  tab->ChangePressed(true);
  Listener l(tab);
  tab->nuiButton::ChangePressed(false);
  EXPECT_EQ(l.Counts(), "0/0/1");
  EXPECT_FALSE(tab->IsPressed());
  EXPECT_FALSE(tab->IsSelected());
  EXPECT_EQ(Shown(tab), kReleased);
}

TEST_F(ButtonTest, TabPressShowsAtOnceReleaseOutsideRestores) {
  auto* tab = Make<qb::ToggleButton>();
  Listener l(tab);
  QWindow* window = mHost.windowHandle();
  const QPoint inside = tab->geometry().center();
  // geometry() is relative to mHost, the top-level window, so its centre is a window coordinate
  // that Qt routes to the tab.
  QTest::mousePress(window, Qt::LeftButton, {}, inside);
  EXPECT_EQ(Shown(tab), kPressed);
  // A tab shows the pressed picture while the mouse is held but does not change its pressed state
  // until a click completes.
  EXPECT_FALSE(tab->IsPressed());
  EXPECT_EQ(l.Counts(), "0/0/0");
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(150, 80));
  EXPECT_EQ(Shown(tab), kReleased);
  EXPECT_EQ(l.Counts(), "0/0/0");

  // A click inside toggles through the tab's own setter.
  QTest::mouseClick(window, Qt::LeftButton, {}, inside);
  EXPECT_TRUE(tab->IsPressed());
  EXPECT_EQ(l.Counts(), "1/0/1");
  EXPECT_EQ(Shown(tab), kPressed);
  QTest::mouseClick(window, Qt::LeftButton, {}, inside);
  EXPECT_FALSE(tab->IsPressed());
  // The second click unpresses the tab. It adds one Released and one notification while activated
  // stays 1.
  EXPECT_EQ(l.Counts(), "1/1/2");
  EXPECT_EQ(Shown(tab), kReleased);
}

TEST_F(ButtonTest, PushButtonFiresOnlyWhenReleasedInside) {
  auto* push = Make<qb::SimpleButton>();
  Listener l(push);
  QWindow* window = mHost.windowHandle();
  const QPoint inside = push->geometry().center();
  QTest::mousePress(window, Qt::LeftButton, {}, inside);
  // Unlike the tab, a push button is pressed while the mouse is held.
  EXPECT_TRUE(push->IsPressed());
  EXPECT_EQ(Shown(push), kPressed);
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(150, 80));
  EXPECT_FALSE(push->IsPressed());
  EXPECT_EQ(Shown(push), kReleased);
  EXPECT_EQ(l.activated, 0);

  QTest::mouseClick(window, Qt::LeftButton, {}, inside);
  EXPECT_EQ(l.activated, 1);
  EXPECT_EQ(l.lastParam, push);
  // After a full click a push button returns to released and shows the released picture again.
  EXPECT_FALSE(push->IsPressed());
  EXPECT_EQ(Shown(push), kReleased);
}

TEST_F(ButtonTest, FurtherChildrenShowOverBothStates) {
  for (bool toggle : {false, true}) {
    SCOPED_TRACE(toggle ? "tab" : "push");
    nuiButton* b = toggle ? static_cast<nuiButton*>(Make<qb::ToggleButton>())
                          : static_cast<nuiButton*>(Make<qb::SimpleButton>());
    auto* extra = new QWidget(b);
    extra->setAutoFillBackground(true);
    extra->setBackgroundRole(QPalette::Window);
    QPalette palette = extra->palette();
    palette.setColor(QPalette::Window, kExtra);
    extra->setPalette(palette);
    extra->setGeometry(0, 0, 8, 8);
    extra->show();
    // Goes both ways and back, so each state is drawn after a change from the other.
    for (bool pressed : {false, true, false}) {
      b->ChangePressed(pressed);
      const QImage shot = b->grab().toImage();
      EXPECT_EQ(shot.pixelColor(4, 4), kExtra);
      // (20, 15) lies outside the 8x8 child and inside both the 40x30 pressed picture and the
      // 60x20 released picture.
      EXPECT_EQ(shot.pixelColor(20, 15), pressed ? kPressed : kReleased);
    }
  }
}

}  // namespace
