// The folder selector never offers nor reports a path that the path type cannot hold as it is on
// disk: a name with a backslash would be read as two names.
#include <gtest/gtest.h>

#include <QListView>
#include <QTest>

#include <sys/stat.h>

#include "WidgetTestSupport.h"
#include "nuiEditText.h"
#include "nuiFileSelector.h"

namespace {

// The names the list shows of its folder, once the file system's model has read it.
QStringList Shown(QListView* list, int expected) {
  QStringList names;
  for (int i = 0; i < 200 && names.size() < expected; ++i) {
    names.clear();
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < list->model()->rowCount(root); ++r) names << list->model()->index(r, 0, root).data().toString();
    if (names.size() < expected) QTest::qWait(10);
  }
  names.sort();
  return names;
}

TEST(FileSelector, NamesWithABackslashAreNeverOfferedNorReported) {
  qbtest::EnsureApp();
  qbtest::TempDir dir;
  ::mkdir((dir / "back\\slash").c_str(), 0755);
  ::mkdir((dir / "back").c_str(), 0755);
  ::mkdir((dir / "back/slash").c_str(), 0755);
  qbtest::WriteFile(dir / "a\\b.wav", "wav");
  qbtest::WriteFile(dir / "c.wav", "wav");
  auto* entry = new nuiEditLine(QStringLiteral("Browser"));
  nuiFileSelector selector(nglPath(QString::fromStdString(dir.path())), QStringLiteral("*"), entry, false, true, true);
  selector.resize(600, 400);
  selector.show();
  auto* list = selector.findChild<QListView*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Shown(list, 3), (QStringList{"..", "back", "c.wav"}));

  // Typed: Enter does not go into it, and the choice is no path at all rather than "back/slash".
  entry->setFocus();
  QTest::keyClicks(entry, "back\\slash");
  QTest::keyClick(entry, Qt::Key_Return);
  EXPECT_EQ(selector.CurrentFolder().GetPathName(), QString::fromStdString(dir.path()));
  EXPECT_TRUE(selector.ChosenPath().IsEmpty());
  entry->selectAll();
  QTest::keyClicks(entry, "back/slash");
  EXPECT_EQ(selector.ChosenPath().GetPathName(), QString::fromStdString(dir / "back/slash"));
}

}  // namespace
