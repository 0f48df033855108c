// The two-tab view inside the real main window, on Qt's offscreen platform, with the real share
// server on port 3131 and the Desktop in a private HOME.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QClipboard>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <memory>

#include "GetLocalIPAddress.h"
#include "HTTPServer.h"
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
#include "nuiImage.h"
#include "nuiLabel.h"
#include "nuiObject.h"

using namespace qbtest;

namespace {

const char kServerFailed[] = "Can't initialize web server. Port is maybe already in use.";

// The folder selector of the open folder dialog.
nuiFileSelector* OpenSelector(QWidget* window) {
  nuiDialog* d = nuiDialog::TopDialog(window);
  return d ? FirstOfType<nuiFileSelector>(d) : nullptr;
}

std::string Listing(const std::string& path = "/") {
  return qbtest::Run("curl -s --max-time 5 http://127.0.0.1:3131" + path);
}

QRect Rect(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qbtest::Run("rm -rf " + Quote(DesktopPath()));
    window = OpenMainWindow();
    view = ViewOf(window.get());
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override { window.reset(); }

  QWidget* W() const { return window.get(); }
  void ClickCreateTab() { ClickWidget(W(), Child<qb::ToggleButton>(view, "CreateTab")); }
  QWidget* ButtonNamed(const char* name) const { return qbtest::ButtonNamed(view, name); }
  void TypeInto(QWidget* field, const QString& text) { qbtest::TypeInto(W(), field, text); }
  QPoint PadCentre(int n) const { return CentreInWindow(W(), PadAt(view, n - 1)); }

  std::unique_ptr<qb::MainWindow> window;
  qb::SyncView* view = nullptr;
};

TEST_F(ViewTest, BuildsTheWholeViewWithTheShareTabSelected) {
  const QString desktop = QString::fromStdString(DesktopPath());
  EXPECT_TRUE(QFileInfo(desktop).isDir());

  // Root: background, create panel, create tab, share panel, share tab, in drawing order.
  QWidget* root = Child<QWidget>(view, "Root");
  EXPECT_EQ(root->parentWidget(), view);
  QList<QWidget*> order;
  for (QObject* o : root->children())
    if (o->isWidgetType()) order << static_cast<QWidget*>(o);
  ASSERT_EQ(order.size(), 5);
  auto* background = dynamic_cast<nuiImage*>(order[0]);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->GetPath().GetPathName(), "rsrc:/images/quillbox_bg.jpg");
  EXPECT_TRUE(background->IsLoaded());
  EXPECT_EQ(background->geometry(), QRect(0, 0, 800, 600));
  EXPECT_EQ(order[1], Child<QWidget>(view, "CreatePanel"));
  EXPECT_EQ(order[2], Child<qb::ToggleButton>(view, "CreateTab"));
  EXPECT_EQ(order[3], Child<QWidget>(view, "SharePanel"));
  EXPECT_EQ(order[4], Child<qb::ToggleButton>(view, "ShareTab"));

  EXPECT_EQ(Child<qb::ToggleButton>(view, "ShareTab")->geometry(), QRect(0, 100, 179, 26));
  EXPECT_EQ(Child<qb::ToggleButton>(view, "CreateTab")->geometry(), QRect(154, 100, 176, 26));
  EXPECT_TRUE(Child<qb::ToggleButton>(view, "ShareTab")->IsPressed());
  EXPECT_FALSE(Child<qb::ToggleButton>(view, "CreateTab")->IsPressed());
  EXPECT_EQ(Child<QWidget>(view, "SharePanel")->pos(), QPoint(0, 129));
  EXPECT_EQ(Child<QWidget>(view, "CreatePanel")->pos(), QPoint(0, 129));
  EXPECT_TRUE(Child<QWidget>(view, "SharePanel")->isVisible());
  EXPECT_TRUE(Child<QWidget>(view, "SharePanel")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(view, "CreatePanel")->isVisibleTo(view));
  EXPECT_FALSE(Child<QWidget>(view, "CreatePanel")->isEnabled());

  // Share panel.
  EXPECT_EQ(Child<nuiLabel>(view, "SharedLabel")->geometry(), Rect(32, 271, 658, 301));
  EXPECT_EQ(Child<nuiLabel>(view, "UploadLabel")->geometry(), Rect(32, 391, 658, 421));
  EXPECT_EQ(Child<nuiLabel>(view, "SharedLabel")->text(), desktop);
  EXPECT_EQ(Child<nuiLabel>(view, "UploadLabel")->text(), desktop);
  // The family really drawn with (Qt echoes any requested name back through font().family()):
  // Arial, or its metric twin that fontconfig substitutes.
  const QString family = QFontInfo(Child<nuiLabel>(view, "SharedLabel")->font()).family();
  EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << family.toStdString();
  EXPECT_EQ(Child<qb::SimpleButton>(view, "ShareBrowse")->geometry(), QRect(604, 269, 169, 42));
  EXPECT_EQ(Child<qb::SimpleButton>(view, "UploadBrowse")->geometry(), QRect(604, 391, 169, 42));
  EXPECT_EQ(nuiObject::LookupProperty(Child<qb::SimpleButton>(view, "ShareBrowse"), "Name"), "ShareBrowse");
  EXPECT_EQ(nuiObject::LookupProperty(Child<qb::SimpleButton>(view, "UploadBrowse"), "Name"), "UploadBrowse");
  QList<nuiLabel*> labels = Child<QWidget>(view, "SharePanel")->findChildren<nuiLabel*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(labels.size(), 3);
  const QString help = labels[0]->text();
  EXPECT_EQ(labels[0]->pos(), QPoint(20, 12));
  EXPECT_EQ(help.count(QLatin1Char('\n')) + 1, 12);
  EXPECT_TRUE(help.contains("IP address: \n\t  " + qb::GetLocalIPAddress() + "\n4 - You are now able"));
  EXPECT_TRUE(help.startsWith("Quillbox enables you to share your samples and kits with Sondervik on your "
                              "iPhone or iPod Touch.\n"));
  // The 12 lines stand above the share zone.
  EXPECT_LE(labels[0]->geometry().bottom(), 229);

  // Create panel: pads, fields, picture zone, buttons.
  const QPoint pads[] = {{30, 329}, {267, 329}, {30, 101}, {267, 101}};
  const int numbers[] = {1, 4, 13, 16};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(numbers[i]);
    EXPECT_EQ(PadAt(view, numbers[i] - 1)->geometry(), QRect(pads[i], QSize(76, 76)));
  }
  EXPECT_EQ(PadAt(view, 5)->pos(), QPoint(109, 253));  // pad 6
  struct Field {
    QWidget* widget;
    QRect rect;
    int limit;
  } fields[] = {
      {Child<myEditLine>(view, "KitName"), Rect(458, 96, 768, 114), 42},   {Child<myEditText>(view, "KitDescription"), Rect(458, 122, 768, 186), 0},
      {Child<myEditLine>(view, "KitAuthor"), Rect(458, 200, 644, 218), 40}, {Child<myEditLine>(view, "KitBPM"), Rect(712, 200, 760, 218), 8},
      {Child<myEditText>(view, "KitBio"), Rect(458, 228, 768, 324), 0},     {Child<myEditLine>(view, "KitWebsite"), Rect(458, 338, 768, 356), 42},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(f.widget->geometry(), f.rect);
    EXPECT_EQ(f.widget->palette().color(QPalette::Base), QColor(Qt::white));
    if (auto* line = dynamic_cast<nuiEditLine*>(f.widget)) {
      EXPECT_EQ(line->GetLengthLimit(), f.limit);
    }
  }
  EXPECT_EQ(Child<myEditLine>(view, "KitBPM")->TextRef(), "120.0");
  EXPECT_EQ(Child<myEditLine>(view, "KitName")->TextRef(), "");
  EXPECT_EQ(Child<qb::ImageDropZone>(view, "KitImage")->geometry(), Rect(454, 362, 545, 451));
  EXPECT_EQ(Child<qb::ImageDropZone>(view, "KitImage")->ImagePath().GetPathName(), "rsrc:/images/kit.png");
  EXPECT_EQ(ButtonNamed("Generate")->geometry(), QRect(20, 423, 166, 40));
  EXPECT_EQ(ButtonNamed("Clear")->geometry(), QRect(190, 423, 166, 40));
  EXPECT_EQ(PadAt(view, 0)->NameLabel()->text(), "No Sample");

  // The server runs on the Desktop.
  WriteFile(DesktopPath() + "/demo.zvkz", "x");
  EXPECT_NE(Listing().find("<file name=\"demo.zvkz\"/>"), std::string::npos);
  EXPECT_EQ(OpenDialogText(W()), "");
}

TEST_F(ViewTest, TabClicksSwitchPanelsAndKeepOneTabPressed) {
  ClickCreateTab();
  EXPECT_TRUE(Child<qb::ToggleButton>(view, "CreateTab")->IsPressed());
  EXPECT_FALSE(Child<qb::ToggleButton>(view, "ShareTab")->IsPressed());
  EXPECT_TRUE(Child<QWidget>(view, "CreatePanel")->isVisible());
  EXPECT_TRUE(Child<QWidget>(view, "CreatePanel")->isEnabled());
  EXPECT_FALSE(Child<QWidget>(view, "SharePanel")->isVisible());
  EXPECT_FALSE(Child<QWidget>(view, "SharePanel")->isEnabled());
  // The pressed tab is drawn over the other where they overlap.
  EXPECT_EQ(Child<QWidget>(view, "Root")->children().last(), Child<qb::ToggleButton>(view, "CreateTab"));
  EXPECT_EQ(view->childAt(165, 110), Child<qb::ToggleButton>(view, "CreateTab"));

  // A click on the pressed tab leaves everything as it was.
  ClickCreateTab();
  EXPECT_TRUE(Child<qb::ToggleButton>(view, "CreateTab")->IsPressed());
  EXPECT_FALSE(Child<qb::ToggleButton>(view, "ShareTab")->IsPressed());
  EXPECT_TRUE(Child<QWidget>(view, "CreatePanel")->isVisible());
  EXPECT_FALSE(Child<QWidget>(view, "SharePanel")->isVisible());

  ClickWindowAt(W(), QPoint(60, 112));
  EXPECT_TRUE(Child<qb::ToggleButton>(view, "ShareTab")->IsPressed());
  EXPECT_FALSE(Child<qb::ToggleButton>(view, "CreateTab")->IsPressed());
  EXPECT_TRUE(Child<QWidget>(view, "SharePanel")->isVisible());
  EXPECT_FALSE(Child<QWidget>(view, "CreatePanel")->isVisible());
  EXPECT_FALSE(Child<QWidget>(view, "CreatePanel")->isEnabled());
  EXPECT_EQ(Child<QWidget>(view, "Root")->children().last(), Child<qb::ToggleButton>(view, "ShareTab"));
}

TEST_F(ViewTest, GenerateWritesTheKitArchiveAndClearResetsThePanel) {
  TempDir samples;
  WriteFile(samples / "kick.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\1'));
  WriteFile(samples / "snare.WAV", std::string(64, '\2'));
  WriteFile(samples / "notes.txt", "not audio");
  ClickCreateTab();

  // An empty name: only the message, nothing written. No screen shows it here (offscreen), so
  // the console has it too.
  Capture refusal(2);
  ClickWidget(W(), ButtonNamed("Generate"));
  EXPECT_EQ(refusal.Text(), "Error: Please set your kit name.\n");
  EXPECT_EQ(OpenDialogText(W()), "Please set your kit name.");
  AnswerOk(W());
  EXPECT_EQ(OpenDialogText(W()), "");
  EXPECT_EQ(QDir(QString::fromStdString(DesktopPath())).entryList(QDir::Files).size(), 0);

  TypeInto(Child<myEditLine>(view, "KitName"), "My Kit");
  TypeInto(Child<myEditText>(view, "KitDescription"), "Two & more");
  TypeInto(Child<myEditLine>(view, "KitBPM"), "150x");
  TypeInto(Child<myEditLine>(view, "KitAuthor"), "Ann");
  TypeInto(Child<myEditLine>(view, "KitWebsite"), "example.org");
  EXPECT_EQ(Child<myEditLine>(view, "KitName")->TextRef(), "My Kit");
  EXPECT_TRUE(DropFiles(W(), PadCentre(1), {QString::fromStdString(samples / "kick.wav")}));
  EXPECT_TRUE(DropFiles(W(), PadCentre(5), {QString::fromStdString(samples / "snare.WAV")}));
  DropFiles(W(), PadCentre(2), {QString::fromStdString(samples / "notes.txt")});
  EXPECT_EQ(PadAt(view, 0)->NameLabel()->text(), "kick.wav");
  EXPECT_EQ(PadAt(view, 4)->NameLabel()->text(), "snare.WAV");
  EXPECT_TRUE(PadAt(view, 1)->GetSamplePath().IsEmpty());

  Capture success(2);
  ClickWidget(W(), ButtonNamed("Generate"));
  const std::string archive = DesktopPath() + "/My Kit.zvkz";
  EXPECT_EQ(OpenDialogText(W()).toStdString(), Generated(archive));
  EXPECT_EQ(success.Text(), Generated(archive) + "\n");
  EXPECT_EQ(Child<myEditLine>(view, "KitBPM")->TextRef(), "150x");

  const std::string py =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(z.comment.decode())\n"
      "for n in sorted(z.namelist()): print(n)\n"
      "info = [n for n in z.namelist() if n.endswith('.info')][0]\n"
      "print(z.read(info).decode())\n";
  WriteFile(samples / "read.py", py);
  int status = -1;
  const std::string out = qbtest::Run("python3 " + Quote(samples / "read.py") + " " + Quote(archive), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind("Sondervik Kit 1.0\n", 0), 0u) << out;
  EXPECT_NE(out.find("My Kit/kick.wav\n"), std::string::npos) << out;
  EXPECT_NE(out.find("My Kit/snare.WAV\n"), std::string::npos) << out;
  EXPECT_NE(out.find("My Kit/My Kit.zvk\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(".png"), std::string::npos) << "the default picture counts as none\n" << out;
  EXPECT_NE(out.find("<BPM>150.000000</BPM>"), std::string::npos) << out;
  EXPECT_NE(out.find("<Desc>Two and more</Desc>"), std::string::npos) << out;
  AnswerOk(W());

  // Clear: pads, texts, tempo and picture back to their start; folders and tab untouched.
  const QString shared = Child<nuiLabel>(view, "SharedLabel")->text();
  ClickWidget(W(), ButtonNamed("Clear"));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(PadAt(view, i)->NameLabel()->text(), "No Sample");
    EXPECT_TRUE(PadAt(view, i)->GetSamplePath().IsEmpty());
  }
  EXPECT_EQ(Child<myEditLine>(view, "KitName")->TextRef(), "");
  EXPECT_EQ(Child<myEditText>(view, "KitDescription")->TextRef(), "");
  EXPECT_EQ(Child<myEditLine>(view, "KitBPM")->TextRef(), "120.0");
  EXPECT_EQ(Child<myEditLine>(view, "KitAuthor")->TextRef(), "");
  EXPECT_EQ(Child<myEditText>(view, "KitBio")->TextRef(), "");
  EXPECT_EQ(Child<myEditLine>(view, "KitWebsite")->TextRef(), "");
  EXPECT_EQ(Child<qb::ImageDropZone>(view, "KitImage")->ImagePath().GetPathName(), "rsrc:/images/kit.png");
  EXPECT_EQ(Child<nuiLabel>(view, "SharedLabel")->text(), shared);
  EXPECT_TRUE(Child<qb::ToggleButton>(view, "CreateTab")->IsPressed());
  EXPECT_EQ(OpenDialogText(W()), "");
}

TEST_F(ViewTest, BrowseDialogsHandTheChosenFolderToTheServer) {
  TempDir chosen;
  WriteFile(chosen / "other.wav", "wav");
  WriteFile(chosen / "readme.txt", "text");

  ClickWidget(W(), Child<qb::SimpleButton>(view, "ShareBrowse"));
  nuiDialog* dialog = nuiDialog::TopDialog(W());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetTitleLabel()->text(), "Select Shared directory");
  EXPECT_EQ(dialog->GetPane()->GetFillColor(), QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.9f));
  EXPECT_EQ(dialog->GetPane()->GetOutlineColor(), QColor::fromRgbF(0.4f, 0.4f, 0.4f, 0.9f));
  EXPECT_EQ(dialog->GetPane()->GetTextColor(), QColor(Qt::white));
  for (int flag : {int(nuiDialog::eDialogButtonOk), int(nuiDialog::eDialogButtonCancel)})
    EXPECT_EQ(dialog->ButtonFor(flag)->size(), QSize(100, 40));
  EXPECT_EQ(dialog->ButtonFor(nuiDialog::eDialogButtonOk)->text(), "Ok");
  EXPECT_EQ(dialog->ButtonFor(nuiDialog::eDialogButtonCancel)->text(), "Cancel");
  QApplication::processEvents();
  // At (100, 100), moved as far as needed to lie inside the window.
  const QRect pane = dialog->GetPane()->geometry();
  EXPECT_TRUE(QRect(0, 0, 800, 600).contains(pane)) << pane.x() << "," << pane.y() << " " << pane.width()
                                                    << "x" << pane.height();
  EXPECT_EQ(pane.x(), 100);
  EXPECT_EQ(pane.y(), std::min(100, 600 - pane.height()));
  nuiFileSelector* selector = OpenSelector(W());
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->size(), QSize(600, 400));
  EXPECT_EQ(selector->CurrentFolder().GetPathName(), QDir::homePath());
  ASSERT_NE(FirstOfType<nuiEditLine>(selector), nullptr);
  EXPECT_EQ(FirstOfType<nuiEditLine>(selector)->TextRef(), "Browser");

  // The dialog keeps input away from the window behind it.
  ClickWidget(W(), Child<qb::ToggleButton>(view, "CreateTab"));
  EXPECT_TRUE(Child<qb::ToggleButton>(view, "ShareTab")->IsPressed());

  selector->Choose(nglPath(QString::fromStdString(chosen.path())));
  AnswerOk(W());
  const QString folder = QString::fromStdString(chosen.path());
  EXPECT_EQ(Child<nuiLabel>(view, "SharedLabel")->text(), folder);
  EXPECT_EQ(Child<nuiLabel>(view, "UploadLabel")->text(), QString::fromStdString(DesktopPath()));
  EXPECT_NE(Listing().find("<file name=\"other.wav\"/>"), std::string::npos);

  // Cancel changes nothing.
  ClickWidget(W(), Child<qb::SimpleButton>(view, "UploadBrowse"));
  ASSERT_NE(nuiDialog::TopDialog(W()), nullptr);
  EXPECT_EQ(OpenDialogText(W()), "Select Upload directory");
  OpenSelector(W())->Choose(nglPath(QString::fromStdString(chosen.path())));
  ClickWidget(W(), nuiDialog::TopDialog(W())->ButtonFor(nuiDialog::eDialogButtonCancel));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OpenDialogText(W()), "");
  EXPECT_EQ(Child<nuiLabel>(view, "UploadLabel")->text(), QString::fromStdString(DesktopPath()));

  // A chosen file stands for its folder; uploads then land there.
  ClickWidget(W(), Child<qb::SimpleButton>(view, "UploadBrowse"));
  OpenSelector(W())->Choose(nglPath(QString::fromStdString(chosen / "readme.txt")));
  AnswerOk(W());
  EXPECT_EQ(Child<nuiLabel>(view, "UploadLabel")->text(), folder);
  EXPECT_EQ(qbtest::Run("curl -s --max-time 5 -X POST --data-binary hello http://127.0.0.1:3131/up.wav"), "YES");
  EXPECT_EQ(ReadFile(chosen / "up.wav"), "hello");
}

// Pixels the label draws, rendered alone: {left of x, at or right of x}.
std::pair<int, int> InkAround(nuiLabel* label, int x) {
  QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  std::pair<int, int> ink{0, 0};
  for (int y = 0; y < image.height(); ++y)
    for (int i = 0; i < image.width(); ++i)
      if (qAlpha(image.pixel(i, y)) > 0) ++(i < x ? ink.first : ink.second);
  return ink;
}

// The label as drawn, and `text` drawn as the label draws its one line, in `room` pixels.
QImage LabelPixels(nuiLabel* label) {
  QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

QImage TextPixels(nuiLabel* label, const QString& text, int room) {
  QImage image(label->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setPen(Qt::black);
  p.setFont(label->font());
  p.drawText(QRect(0, 0, room, label->height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  return image;
}

TEST_F(ViewTest, LongFolderPathIsCutAtItsEndBeforeTheBrowseButton) {
  for (const char* name : {"SharedLabel", "UploadLabel"}) {
    SCOPED_TRACE(name);
    nuiLabel* label = Child<nuiLabel>(view, name);
    const QWidget* button = Child<QWidget>(view, name[0] == 'S' ? "ShareBrowse" : "UploadBrowse");
    const int buttonLeft = button->x() - label->x();
    ASSERT_LT(buttonLeft, label->width());
    const QFontMetrics m = label->fontMetrics();
    // The longest beginning of `path` that fits before the button with "..." after it.
    auto expected = [&](const QString& path) {
      QString head = path;
      while (!head.isEmpty() && m.horizontalAdvance(head + "...") > label->TextRoom()) head.chop(1);
      return head + "...";
    };

    const QString path = "/home/" + QString(300, QLatin1Char('d')) + "/My Samples";
    label->ChangeText(path);
    const QString shown = label->DisplayedText();
    EXPECT_EQ(shown, expected(path));
    EXPECT_TRUE(shown.startsWith("/home/ddd")) << shown.toStdString();
    EXPECT_EQ(LabelPixels(label), TextPixels(label, expected(path), label->TextRoom()));
    auto ink = InkAround(label, buttonLeft);
    EXPECT_GT(ink.first, 0);
    EXPECT_EQ(ink.second, 0);

    // A path that would fit the label but reach under the button is cut as well.
    QString under = "/home/";
    while (m.horizontalAdvance(under) < buttonLeft + 10) under += QLatin1Char('e');
    ASSERT_LT(m.horizontalAdvance(under), label->width());
    label->ChangeText(under);
    EXPECT_EQ(label->DisplayedText(), expected(under));
    EXPECT_EQ(InkAround(label, buttonLeft).second, 0);

    // Characters outside the basic plane are cut whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");
    QString wide = "/";
    for (int i = 0; i < 200; ++i) wide += emoji;
    label->ChangeText(wide);
    const QString cut = label->DisplayedText();
    ASSERT_TRUE(cut.endsWith("...")) << cut.toStdString();
    EXPECT_EQ((cut.size() - 4) % 2, 0);
    EXPECT_TRUE(wide.startsWith(cut.chopped(3)));

    // A short path stands whole.
    label->ChangeText("/home/user/Desktop");
    EXPECT_EQ(label->DisplayedText(), "/home/user/Desktop");
    EXPECT_EQ(LabelPixels(label), TextPixels(label, "/home/user/Desktop", label->TextRoom()));
  }
}

TEST_F(ViewTest, OpenMessageKeepsKeysAwayFromTheFieldsBehindIt) {
  ClickCreateTab();
  TypeInto(Child<myEditLine>(view, "KitName"), "ab");
  ASSERT_EQ(QApplication::focusWidget(), Child<myEditLine>(view, "KitName"));
  view->ShowMessage("Note", view);
  EXPECT_EQ(OpenDialogText(W()), "Note");
  // Keys go through the window to whatever has the focus, and Tab cannot lead back to the field.
  QWindow* handle = W()->windowHandle();
  QTest::keyClick(handle, Qt::Key_C);
  for (int i = 0; i < 5; ++i) QTest::keyClick(handle, Qt::Key_Tab);
  QTest::keyClick(handle, Qt::Key_D);
  QApplication::processEvents();
  EXPECT_EQ(Child<myEditLine>(view, "KitName")->TextRef(), "ab");
  AnswerOk(W());
  TypeInto(Child<myEditLine>(view, "KitName"), "xyz");
  EXPECT_EQ(Child<myEditLine>(view, "KitName")->TextRef(), "xyz");
}

// Nothing in the window reaches the port change; driven directly.
TEST_F(ViewTest, PortChangeMovesTheServerToTheNewPort) {
  WriteFile(DesktopPath() + "/demo.zvkz", "x");
  myEditLine field;
  nuiEvent event;
  event.HandlerParam = static_cast<nuiEditLine*>(&field);
  auto typePort = [&](const QString& text) {
    field.ReplaceText(text);
    EXPECT_FALSE(view->OnPortChanged(event));
  };
  auto serves = [](uint16_t port) {
    const std::string url = "curl -s --max-time 5 http://127.0.0.1:" + std::to_string(port) + "/";
    return qbtest::Run(url).find("demo.zvkz") != std::string::npos;
  };

  const uint16_t port = FreeTcpPort();
  typePort(QString::number(port) + "x");
  view->ApplyPort();
  EXPECT_TRUE(serves(port));
  EXPECT_EQ(Listing(), "");

  // Out of range: the server stays where it is.
  typePort("70000");
  view->ApplyPort();
  EXPECT_TRUE(serves(port));
  EXPECT_EQ(OpenDialogText(W()), "");

  // A taken port: the message, and nothing is served any more.
  const uint16_t taken = FreeTcpPort();
  PortBlocker blocker(taken);
  ASSERT_TRUE(blocker.ok());
  typePort(QString::number(taken));
  view->ApplyPort();
  EXPECT_EQ(OpenDialogText(W()), kServerFailed);
  EXPECT_FALSE(serves(port));
  AnswerOk(W());
}

TEST(TempoTest, TextReadAsNumberAndKeptInRange) {
  for (const auto& c : qbtest::kTempoCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(qb::SyncView::TempoFromText(QString::fromUtf8(c.typed)), c.bpm);
  }
}

TEST(PortTakenTest, MessageOverTheWindowWhichStaysUsableAfterOk) {
  qbtest::Run("rm -rf " + Quote(DesktopPath()));
  PortBlocker blocker(3131);
  ASSERT_TRUE(blocker.ok()) << "port 3131 is in use by something else";
  Capture console(2);
  auto window = OpenMainWindow();
  const std::string consoleText = console.Text();
  EXPECT_NE(("\n" + consoleText).find(std::string("\nError: ") + kServerFailed + "\n"), std::string::npos) << consoleText;
  EXPECT_EQ(consoleText.find("[HTTPd]"), std::string::npos) << consoleText;
  qb::SyncView* view = ViewOf(window.get());
  ASSERT_NE(view, nullptr);
  QApplication::processEvents();

  nuiDialog* dialog = nuiDialog::TopDialog(window.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetTitleLabel()->text(), kServerFailed);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->mapTo(window.get(), QPoint(0, 0)), QPoint(0, 0));
  EXPECT_EQ(dialog->size(), QSize(800, 600));
  EXPECT_EQ(dialog->ButtonFor(nuiDialog::eDialogButtonCancel), nullptr);

  // Blocked while the message is open.
  ClickWidget(window.get(), Child<qb::ToggleButton>(view, "CreateTab"));
  EXPECT_TRUE(Child<qb::ToggleButton>(view, "ShareTab")->IsPressed());

  AnswerOk(window.get());
  EXPECT_EQ(nuiDialog::TopDialog(window.get()), nullptr);
  ClickWidget(window.get(), Child<qb::ToggleButton>(view, "CreateTab"));
  EXPECT_TRUE(Child<qb::ToggleButton>(view, "CreateTab")->IsPressed());
  EXPECT_TRUE(Child<QWidget>(view, "CreatePanel")->isVisible());
  // Typing reaches the fields again.
  ClickWidget(window.get(), Child<myEditLine>(view, "KitName"));
  QTest::keyClicks(QApplication::focusWidget(), "abc");
  EXPECT_EQ(Child<myEditLine>(view, "KitName")->TextRef(), "abc");
}

}  // namespace

// ---- Input routes into the limited fields ---------------------------------------------------

// Brings the Paste entry of the field's context menu up and picks it, as a user does.
void PasteFromContextMenu(QWidget* field) {
  const QPoint at = field->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
  QCoreApplication::sendEvent(field, &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "no context menu";
  bool picked = false;
  for (QAction* action : menu->actions()) {
    if (action->text().startsWith(QLatin1String("&Paste")) && action->isEnabled()) {
      action->trigger();
      picked = true;
    }
  }
  menu->close();
  QApplication::processEvents();
  EXPECT_TRUE(picked) << "no Paste entry in the context menu";
}

// Drops text on the field through the window.
// A point inside the field near its right end, past the text the tests put there.
QPoint RightEndInWindow(QWidget* window, QWidget* field) {
  return field->mapTo(window, QPoint(field->width() - 3, field->height() / 2));
}

// Types `text` key by key, one key for each user-perceived character, as an emoji picker or a
// compose key sends it: a flag, an emoji with its skin tone, a letter with its combining accent.
void TypeText(QWidget* field, const QString& text) {
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = 0, next; at < text.size(); at = next) {
    next = clusters.toNextBoundary();
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text.mid(at, next - at), Qt::NoModifier);
  }
}

TEST_F(ViewTest, LimitedFieldsHoldOnEveryRoute) {
  ClickCreateTab();
  window->activateWindow();
  (void)QTest::qWaitForWindowActive(window.get());
  const QString incoming = QString::fromUtf8("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  QClipboard* clipboard = QApplication::clipboard();

  struct Route {
    const char* name;
    std::function<void(myEditLine*, const QString&)> put;
  };
  const std::vector<Route> routes = {
      {"typing", [&](myEditLine* f, const QString& t) { TypeText(f, t); }},
      {"Shift+Insert",
       [&](myEditLine* f, const QString& t) {
         clipboard->setText(t);
         QTest::keyClick(f, Qt::Key_Insert, Qt::ShiftModifier);
       }},
      {"context menu Paste",
       [&](myEditLine* f, const QString& t) {
         clipboard->setText(t);
         PasteFromContextMenu(f);
       }},
      {"middle click",
       [&](myEditLine* f, const QString& t) {
         clipboard->setText(t, QClipboard::Selection);
         QTest::mouseClick(window->windowHandle(), Qt::MiddleButton, Qt::NoModifier, RightEndInWindow(W(), f));
       }},
      {"text drop", [&](myEditLine* f, const QString& t) {
         Drag(W(), TextData(t), Qt::CopyAction).DropAt(RightEndInWindow(W(), f));
       }},
      {"input method",
       [&](myEditLine* f, const QString& t) {
         QInputMethodEvent event;
         event.setCommitString(t);
         QCoreApplication::sendEvent(f, &event);
       }},
      {"ReplaceText", [&](myEditLine* f, const QString& t) { f->ReplaceText(f->TextRef() + t); }},
  };
  // On a real X display the primary selection exists, and middle-click pastes it.
  if (qEnvironmentVariableIsSet("QB_EXPECT_SELECTION")) {
    ASSERT_TRUE(clipboard->supportsSelection());
  }
  const struct {
    const char* name;
    int limit;
  } fields[] = {{"KitName", 42}, {"KitAuthor", 40}, {"KitBPM", 8}, {"KitWebsite", 42}};
  // A character outside the basic plane: two UTF-16 units.
  const QString emoji = QString::fromUtf8("\xF0\x9F\xA5\x81");
  ASSERT_EQ(emoji.size(), 2);
  // User-perceived characters of several characters: a flag (two regional indicators) and a thumb
  // with its skin tone, four units each; an e with a combining acute accent, two.
  const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
  const QString toned = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");
  const QString accented = QString::fromUtf8("e\xCC\x81");
  ASSERT_EQ(flag.size() + toned.size() + accented.size(), 10);

  for (const auto& field : fields) {
    myEditLine* f = Child<myEditLine>(view, field.name);
    // Narrow letters, so that the text ends well before the field's right end.
    const QString a1(field.limit - 1, QLatin1Char('i'));
    const QString a2(field.limit - 2, QLatin1Char('i'));
    // What the field holds, what comes in at its end, and what the field then holds: the incoming
    // text is what gets cut, and a pair is kept whole or not at all.
    const struct {
      QString before, in, after;
    } cases[] = {
        {"ab", incoming, "ab" + incoming.left(field.limit - 2)},
        {a1, emoji, a1},
        {a2, emoji, a2 + emoji},
        {a2, "x" + emoji, a2 + "x"},
        {QString(field.limit - 3, QLatin1Char('i')), flag, QString(field.limit - 3, QLatin1Char('i'))},
        {QString(field.limit - 4, QLatin1Char('i')), flag, QString(field.limit - 4, QLatin1Char('i')) + flag},
        {QString(field.limit - 3, QLatin1Char('i')), toned, QString(field.limit - 3, QLatin1Char('i'))},
        {QString(field.limit - 4, QLatin1Char('i')), "x" + toned, QString(field.limit - 4, QLatin1Char('i')) + "x"},
        {a1, accented, a1},
        {a2, accented, a2 + accented},
        {QString(field.limit - 3, QLatin1Char('i')), "x" + accented + "y", QString(field.limit - 3, QLatin1Char('i')) + "x" + accented},
    };
    for (const Route& route : routes) {
      if (std::string(route.name) == "middle click" && !clipboard->supportsSelection()) continue;
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(field.name) + " by " + route.name + " after " + c.before.toStdString());
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
        ClickWidget(W(), f);
        ASSERT_EQ(QApplication::focusWidget(), f);
        f->ReplaceText(c.before);
        f->end(false);
        route.put(f, c.in);
        QApplication::processEvents();
        EXPECT_EQ(f->TextRef().toStdString(), c.after.toStdString());
        EXPECT_TRUE(QStringView(f->TextRef()).isValidUtf16());
      }
    }
  }
  // Control+V stays blocked.
  myEditLine* name = Child<myEditLine>(view, "KitName");
  name->ReplaceText("ab");
  clipboard->setText(incoming);
  ClickWidget(W(), name);
  QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(name->TextRef(), "ab");
  // Typed one unit before the end of a full field, a key goes in and the end is cut; a pair cannot
  // go in whole there and changes nothing.
  const QString full(42, QLatin1Char('i'));
  for (const QString& key : {QStringLiteral("x"), emoji}) {
    name->ReplaceText(full);
    name->setCursorPosition(41);
    TypeText(name, key);
    EXPECT_EQ(name->TextRef(), key == emoji ? full : full.left(41) + key);
  }
  // An accent typed after the last letter of a full field does not fit with it: nothing changes.
  name->ReplaceText(full.left(41) + "e");
  name->end(false);
  TypeText(name, accented.mid(1));
  EXPECT_EQ(name->TextRef(), full.left(41) + "e");
  // A key typed into a full field cuts the end by whole characters: the flag goes entirely.
  for (const QString& last : {flag, toned, accented}) {
    const QString before = full.left(42 - last.size()) + last;
    name->ReplaceText(before);
    name->setCursorPosition(0);
    TypeText(name, "x");
    EXPECT_EQ(name->TextRef(), "x" + full.left(42 - last.size()));
  }
}

// ---- Dropped files that are no picture, drops without data, messages and the focus -----------

TEST_F(ViewTest, PipeOrFolderOnThePictureZoneIsRefusedWithoutWaiting) {
  ClickCreateTab();
  auto* zone = Child<qb::ImageDropZone>(view, "KitImage");
  qbtest::TempDir dir;
  const std::string fifo = dir / "x.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir / "y.png";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

  // Should the zone wait on the pipe, a writer comes after 10 s to set it free, and the test fails
  // instead of hanging.
  std::atomic<bool> dropped{false}, rescued{false};
  std::thread rescue([&] {
    for (int i = 0; i < 100 && !dropped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (dropped) return;
    rescued = true;
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  });
  for (const std::string& path : {fifo, folder}) {
    SCOPED_TRACE(path);
    Capture console(2);
    EXPECT_TRUE(DropFiles(W(), CentreInWindow(W(), zone), {QString::fromStdString(path)}));
    EXPECT_EQ(console.Text(), "Error while loading the image\n");
    EXPECT_EQ(zone->ImagePath().GetPathName(), "rsrc:/images/kit.png");
    EXPECT_FALSE(zone->IsDragHover());
  }
  dropped = true;
  rescue.join();
  EXPECT_FALSE(rescued);
  // Nothing holds the pipe open for reading: a writer finds no reader.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_EQ(writer, -1);
  EXPECT_EQ(errno, ENXIO);
  if (writer >= 0) ::close(writer);

  // The window still answers: a close request ends it as usual.
  Capture out(1);
  W()->close();
  EXPECT_EQ(out.Text(), "quit OK\n");
}

// Files on offer while the drag moves, gone at the drop (the source quit): what a desktop hands
// over when the drag's source is no longer there to give its data.
class VanishingFiles : public QMimeData {
 public:
  explicit VanishingFiles(const QString& path) : mUrl(QUrl::fromLocalFile(path)) {}
  bool gone = false;

 protected:
  QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
  bool hasFormat(const QString& type) const override { return type == QLatin1String("text/uri-list"); }
  QVariant retrieveData(const QString& type, QMetaType) const override {
    if (gone || type != QLatin1String("text/uri-list")) return QVariant();
    return QVariantList{QVariant(mUrl)};
  }

 private:
  QUrl mUrl;
};

TEST_F(ViewTest, HoverFramesGoWhenADropBringsNoData) {
  ClickCreateTab();
  auto* zone = Child<qb::ImageDropZone>(view, "KitImage");
  qb::PadDrop* pad = PadAt(view, 0);
  const QString sample = QString::fromStdString(DesktopPath() + "/kick.wav");
  WriteFile(sample.toStdString(), "RIFF");
  auto pixels = [](QWidget* w) { return w->grab().toImage(); };
  const QImage padBefore = pixels(pad), zoneBefore = pixels(zone);

  struct Target {
    QWidget* widget;
    std::function<bool()> hovered;
  } targets[] = {{pad, [&] { return pad->IsHovered(); }}, {zone, [&] { return zone->IsDragHover(); }}};
  for (const Target& t : targets) {
    SCOPED_TRACE(nuiObject::GetObjectClass(t.widget).toStdString());
    VanishingFiles data(sample);
    const QPoint at = CentreInWindow(W(), t.widget);
    Drag drag(W(), data);
    drag.MoveTo(at);
    EXPECT_TRUE(drag.MoveTo(at));
    EXPECT_TRUE(t.hovered());
    EXPECT_NE(pixels(t.widget), t.widget == pad ? padBefore : zoneBefore);
    data.gone = true;
    drag.Drop(at);
    EXPECT_FALSE(t.hovered());
  }
  // Neither frame stays lit, and nothing was taken.
  EXPECT_FALSE(pad->IsHovered());
  EXPECT_FALSE(zone->IsDragHover());
  EXPECT_EQ(pixels(pad), padBefore);
  EXPECT_EQ(pixels(zone), zoneBefore);
  EXPECT_TRUE(pad->GetSamplePath().IsEmpty());
  EXPECT_EQ(zone->ImagePath().GetPathName(), "rsrc:/images/kit.png");
}

TEST_F(ViewTest, EscapeAnswersAnOkOnlyMessageAndTheFocusGoesBack) {
  ClickCreateTab();
  window->activateWindow();
  (void)QTest::qWaitForWindowActive(window.get());
  QWindow* handle = W()->windowHandle();
  auto typeThroughWindow = [&](const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(handle, *c);
    QApplication::processEvents();
  };
  auto* name = Child<myEditLine>(view, "KitName");
  ClickWidget(W(), name);
  ASSERT_EQ(QApplication::focusWidget(), name);
  ClickWidget(W(), ButtonNamed("Generate"));
  ASSERT_EQ(OpenDialogText(W()), "Please set your kit name.");
  QTest::keyClick(handle, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OpenDialogText(W()), "");
  EXPECT_EQ(QApplication::focusWidget(), name);
  typeThroughWindow("Funk");
  EXPECT_EQ(name->TextRef(), "Funk");

  // "Ok" clicked: the focus goes back as well, here to the biography.
  auto* bio = Child<myEditText>(view, "KitBio");
  ClickWidget(W(), bio);
  ASSERT_EQ(QApplication::focusWidget(), bio);
  view->ShowMessage("Note", view);
  ASSERT_EQ(OpenDialogText(W()), "Note");
  EXPECT_NE(QApplication::focusWidget(), bio);
  AnswerOk(W());
  EXPECT_EQ(QApplication::focusWidget(), bio);
  typeThroughWindow("abc");
  EXPECT_EQ(bio->TextRef(), "abc");
  EXPECT_EQ(name->TextRef(), "Funk");
}

// ---- The folder selector's keys -----------------------------------------------------------

class SelectorKeysTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    qbtest::WriteFile(mDir / "song.wav", "wav");
    ::mkdir((mDir / "Sub").c_str(), 0755);
    ::mkdir((mDir / "Sub/Deeper").c_str(), 0755);
    OpenAtTheFolder();
  }
  // Browse for the Shared folder, the selector in the test's folder.
  void OpenAtTheFolder() {
    ClickWidget(W(), Child<QWidget>(view, "ShareBrowse"));
    mSelector = OpenSelector(W());
    ASSERT_NE(mSelector, nullptr);
    mSelector->Choose(nglPath(Q(mDir.path())));
    mList = FirstOfType<QListView>(mSelector);
    mEntry = FirstOfType<nuiEditLine>(mSelector);
    ASSERT_NE(mList, nullptr);
    ASSERT_NE(mEntry, nullptr);
  }
  static QString Q(const std::string& s) { return QString::fromStdString(s); }
  bool DialogOpen() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    return nuiDialog::TopDialog(W()) != nullptr;
  }
  // The selector is whole: its list, its entry field and the dialog's buttons are shown.
  bool Whole() {
    nuiDialog* d = nuiDialog::TopDialog(W());
    return d && mList->isVisible() && mEntry->isVisible() && d->ButtonFor(nuiDialog::eDialogButtonOk)->isVisible() &&
           d->ButtonFor(nuiDialog::eDialogButtonCancel)->isVisible();
  }
  void TypeInEntry(const QString& text) {
    mEntry->setFocus();
    mEntry->selectAll();
    QTest::keyClicks(mEntry, text);
  }
  // Waits until the file-system model lists `name` in the folder shown and makes it current.
  bool SelectInList(const QString& name) {
    for (int i = 0; i < 200; ++i) {
      const QModelIndex root = mList->rootIndex();
      for (int r = 0; r < mList->model()->rowCount(root); ++r) {
        const QModelIndex index = mList->model()->index(r, 0, root);
        if (index.data().toString() == name) {
          mList->setFocus();
          mList->setCurrentIndex(index);
          return true;
        }
      }
      QTest::qWait(10);
    }
    return false;
  }
  QString SharedLabel() { return Child<nuiLabel>(view, "SharedLabel")->text(); }

  qbtest::TempDir mDir;
  nuiFileSelector* mSelector = nullptr;
  QListView* mList = nullptr;
  nuiEditLine* mEntry = nullptr;
};

TEST_F(SelectorKeysTest, EnterInTheEntryFieldGoesIntoATypedFolder) {
  const QString before = SharedLabel();
  TypeInEntry("Sub");
  QTest::keyClick(mEntry, Qt::Key_Return);
  EXPECT_TRUE(Whole());
  EXPECT_EQ(mSelector->CurrentFolder().GetPathName(), Q(mDir / "Sub"));
  // An absolute path and "~" too.
  TypeInEntry(Q(mDir / "Sub/Deeper"));
  QTest::keyClick(mEntry, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(Whole());
  EXPECT_EQ(mSelector->CurrentFolder().GetPathName(), Q(mDir / "Sub/Deeper"));
  TypeInEntry("~");
  QTest::keyClick(mEntry, Qt::Key_Return);
  EXPECT_TRUE(Whole());
  EXPECT_EQ(mSelector->CurrentFolder().GetPathName(), QDir::homePath());
  EXPECT_EQ(SharedLabel(), before);
}

TEST_F(SelectorKeysTest, SecondEnterOnTheFolderShownAnswersOk) {
  TypeInEntry("Sub");
  QTest::keyClick(mEntry, Qt::Key_Return);
  ASSERT_TRUE(Whole());
  ASSERT_EQ(mSelector->CurrentFolder().GetPathName(), Q(mDir / "Sub"));
  QTest::keyClick(mEntry, Qt::Key_Return);
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(SharedLabel(), Q(mDir / "Sub"));
}

TEST_F(SelectorKeysTest, EnterInTheEntryFieldOnNoFolderActsAsOk) {
  TypeInEntry("song.wav");
  QTest::keyClick(mEntry, Qt::Key_Return);
  EXPECT_FALSE(DialogOpen());
  // A file stands for its folder.
  EXPECT_EQ(SharedLabel(), Q(mDir.path()));
}

TEST_F(SelectorKeysTest, EnterInTheListGoesIntoAFolderOrActsAsOkOnAFile) {
  ASSERT_TRUE(SelectInList("Sub"));
  QTest::keyClick(mList, Qt::Key_Return);
  EXPECT_TRUE(Whole());
  EXPECT_EQ(mSelector->CurrentFolder().GetPathName(), Q(mDir / "Sub"));
  ASSERT_TRUE(SelectInList(".."));
  QTest::keyClick(mList, Qt::Key_Return);
  EXPECT_TRUE(Whole());
  EXPECT_EQ(mSelector->CurrentFolder().GetPathName(), Q(mDir.path()));
  ASSERT_TRUE(SelectInList("song.wav"));
  QTest::keyClick(mList, Qt::Key_Return);
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(SharedLabel(), Q(mDir.path()));
}

TEST_F(SelectorKeysTest, EscapeCancelsTheWholeDialog) {
  const QString before = SharedLabel();
  for (bool inList : {true, false}) {
    SCOPED_TRACE(inList ? "in the list" : "in the entry field");
    if (!inList) OpenAtTheFolder();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Whole());
    QWidget* target = inList ? static_cast<QWidget*>(mList) : mEntry;
    if (inList) {
      ASSERT_TRUE(SelectInList("Sub"));
    }
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(DialogOpen());
    EXPECT_EQ(SharedLabel(), before);
  }
}

// A folder that the service refuses (missing, or named with a "\" that the path type would read as
// a separator, and so never offered in the list) leaves the view on the folder it had: the label,
// the folder served and the kit's destination stay one, and the user is told.
TEST_F(SelectorKeysTest, RefusedFolderKeepsLabelServiceAndKitOnOneFolder) {
  const QString desktop = QString::fromStdString(DesktopPath());
  const QString sharedRefused = "This folder cannot be shared: it does not exist, it is not a folder, or its name "
                                "holds a \"\\\". The Shared directory stays \"" + desktop + "\".";
  ASSERT_EQ(SharedLabel(), desktop);
  ::mkdir((mDir / "back\\slash").c_str(), 0755);
  qbtest::WriteFile(mDir / "back\\slash/inside.wav", "wav");
  const struct {
    const char* what;
    const char* typed;
    bool twin;  // "back/slash" exists as well
  } rows[] = {
      {"backslash, no twin", "back\\slash", false},
      {"backslash beside back/slash", "back\\slash", true},
      {"a folder that does not exist", "missing", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.twin) {
      ::mkdir((mDir / "back").c_str(), 0755);
      ::mkdir((mDir / "back/slash").c_str(), 0755);
      qbtest::WriteFile(mDir / "back/slash/twin.wav", "wav");
    }
    if (!nuiDialog::TopDialog(W())) OpenAtTheFolder();
    ASSERT_TRUE(SelectInList("Sub"));
    const QModelIndex root = mList->rootIndex();
    for (int r = 0; r < mList->model()->rowCount(root); ++r)
      EXPECT_FALSE(mList->model()->index(r, 0, root).data().toString().contains('\\'));
    TypeInEntry(row.typed);
    QTest::keyClick(mEntry, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenDialogText(W()), sharedRefused);
    AnswerOk(W());
    EXPECT_EQ(SharedLabel(), desktop);
    const std::string listing = Listing();
    EXPECT_NE(listing.find("<dir name=\"/\""), std::string::npos) << listing;
    EXPECT_EQ(listing.find("inside.wav"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("twin.wav"), std::string::npos) << listing;
    ClickCreateTab();
    // Under a real display, keys reach the field once the window is active again.
    window->activateWindow();
    (void)QTest::qWaitForWindowActive(window.get());
    TypeInto(Child<myEditLine>(view, "KitName"), "Funk");
    ClickWidget(W(), ButtonNamed("Generate"));
    EXPECT_EQ(OpenDialogText(W()).toStdString(), Generated(DesktopPath() + "/Funk.zvkz"));
    AnswerOk(W());
    EXPECT_NE(Listing().find("<file name=\"Funk.zvkz\"/>"), std::string::npos);
    EXPECT_EQ(qbtest::Run("ls -A " + Quote(mDir / "back\\slash")), "inside.wav\n");
    ::unlink((DesktopPath() + "/Funk.zvkz").c_str());
    ClickWidget(W(), Child<qb::ToggleButton>(view, "ShareTab"));
  }

  // The Upload folder the same: uploads keep landing where the label says.
  ClickWidget(W(), Child<QWidget>(view, "UploadBrowse"));
  mSelector = OpenSelector(W());
  ASSERT_NE(mSelector, nullptr);
  mSelector->Choose(nglPath(Q(mDir.path())));
  mEntry = FirstOfType<nuiEditLine>(mSelector);
  TypeInEntry("missing");
  QTest::keyClick(mEntry, Qt::Key_Return);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OpenDialogText(W()), "This folder cannot receive uploads: it does not exist, it is not a folder, or its "
                                 "name holds a \"\\\". The Upload directory stays \"" + desktop + "\".");
  AnswerOk(W());
  EXPECT_EQ(Child<nuiLabel>(view, "UploadLabel")->text(), desktop);
  EXPECT_EQ(qbtest::Run("curl -s --max-time 5 -X POST --data-binary hello http://127.0.0.1:3131/up.wav"), "YES");
  EXPECT_EQ(ReadFile(DesktopPath() + "/up.wav"), "hello");
}

// ---- Long messages ------------------------------------------------------------------------

// The open message's text lies inside the window and has the room its whole text needs.
void ExpectShownWhole(QWidget* window, const QString& text) {
  nuiDialog* d = nuiDialog::TopDialog(window);
  ASSERT_NE(d, nullptr);
  QApplication::processEvents();
  QLabel* label = d->GetTitleLabel();
  EXPECT_EQ(label->text(), text);
  const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
  EXPECT_TRUE(QRect(0, 0, 800, 600).contains(inWindow))
      << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
  EXPECT_LE(label->sizeHint().width(), label->width());
  EXPECT_LE(label->sizeHint().height(), label->height());
  EXPECT_LE(label->heightForWidth(label->width()), label->height());
  QPushButton* ok = d->ButtonFor(nuiDialog::eDialogButtonOk);
  EXPECT_TRUE(QRect(0, 0, 800, 600).contains(QRect(ok->mapTo(window, QPoint(0, 0)), ok->size())));
}

TEST_F(ViewTest, LongMessagesAreShownWhole) {
  // A Shared folder of 48 characters and a kit name of 42.
  qbtest::TempDir base;
  std::string shared = base.path() + "/";
  shared += std::string(48 - shared.size(), 's');
  ASSERT_EQ(shared.size(), 48u);
  ::mkdir(shared.c_str(), 0755);
  ClickWidget(W(), Child<QWidget>(view, "ShareBrowse"));
  OpenSelector(W())->Choose(nglPath(QString::fromStdString(shared)));
  AnswerOk(W());
  ClickCreateTab();
  const QString name = QString(21, QLatin1Char('N')) + QString(21, QLatin1Char('m'));
  Child<myEditLine>(view, "KitName")->ReplaceText(name);
  ClickWidget(W(), Child<QWidget>(view, "Generate"));
  const QString success = QString::fromStdString(Generated(shared + "/" + name.toStdString() + ".zvkz"));
  ExpectShownWhole(W(), success);
  W()->grab().save(QString::fromLocal8Bit(qgetenv("QB_BINARY_DIR")) + "/quillbox-long-success.png");
  AnswerOk(W());

  // An error naming a deep path without a space: a picture dropped and then gone.
  std::string deep = base.path();
  for (int i = 0; i < 6; ++i) {
    deep += "/" + std::string(30, char('a' + i));
    ::mkdir(deep.c_str(), 0755);
  }
  const std::string picture = deep + "/picture.png";
  qbtest::WriteFile(picture, "not really a picture");
  EXPECT_TRUE(DropFiles(W(), CentreInWindow(W(), Child<QWidget>(view, "KitImage")), {QString::fromStdString(picture)}));
  ::unlink(picture.c_str());
  ClickWidget(W(), Child<QWidget>(view, "Generate"));
  const QString error = QString::fromStdString(FileNotOpened(picture));
  ExpectShownWhole(W(), error);
  W()->grab().save(QString::fromLocal8Bit(qgetenv("QB_BINARY_DIR")) + "/quillbox-long-error.png");
  AnswerOk(W());
}

int main(int argc, char** argv) {
  qbtest::PrivateHome();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
