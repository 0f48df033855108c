#include "SyncView.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPushButton>
#include <tuple>

#include "GetLocalIPAddress.h"
#include "HTTPServer.h"
#include "ImageDropZone.h"
#include "KitBuilder.h"
#include "PadDrop.h"
#include "SimpleButton.h"
#include "myEditText.h"
#include "nglConsole.h"
#include "nuiDialog.h"
#include "nuiEditText.h"
#include "nuiFileSelector.h"
#include "nuiImage.h"
#include "nuiLabel.h"
#include "nuiObject.h"

namespace qb {

namespace {

const char kShareText[] =
    "Quillbox enables you to share your samples and kits with Sondervik on your iPhone or iPod Touch.\n"
    "To start sharing contents with Sondervik, please follow the steps below:\n"
    "\n"
    "1 - Select your Shared and Upload directories in Quillbox.\n"
    "    These are the directories where Sondervik will be able to download and upload contents\n"
    "2 - In Sondervik, go to the Home screen and tap on the Quillbox icon\n"
    "3 - The address of the computer running Quillbox should appear there automatically.\n"
    "    If not, tap on \"Add Quillbox server\" and enter the IP address of the computer \n"
    "\t\tQuillbox is running on.\n"
    "    Hint: The computer you are currently running Quillbox on has the following IP address: \n"
    "\t  %ls\n"
    "4 - You are now able to connect to Quillbox and share content with Sondervik !";

const char kCreateText[] =
    "Create your Sondervik kit by drag & dropping audio samples on pads. Click on \n"
    "\"Generate Sondervik kit\" when you are done to save your kit to your Quillbox Shared directory.";

// Without a display the Share tab's address is shown to no one: the console tells it instead.
const char kAddressLine[] = "The computer you are currently running Quillbox on has the following IP address: %ls\n";

const char kServerFailed[] = "Can't initialize web server. Port is maybe already in use.";

// The tempo field's text at start and after Clear.
const char kDefaultTempo[] = "120.0";
// The picture zone's built-in picture, which counts as no picture.
const char kDefaultPicture[] = "rsrc:/images/kit.png";

// A chosen folder that the server refuses, or a typed one that the path type cannot hold: the view
// keeps the folder it had, so that the label, the kit's destination and the folder served stay one.
// Formatted with the folder kept.
const char kSharedRefused[] =
    "This folder cannot be shared: it does not exist, it is not a folder, or its name holds a \"\\\". "
    "The Shared directory stays \"%ls\".";
const char kUploadRefused[] =
    "This folder cannot receive uploads: it does not exist, it is not a folder, or its name holds a "
    "\"\\\". The Upload directory stays \"%ls\".";

// A container that keeps each child at its own position and size.
QWidget* NewFixed(const char* pName) {
  QWidget* fixed = new QWidget();
  fixed->setObjectName(QLatin1String(pName));
  fixed->setAttribute(Qt::WA_TranslucentBackground);
  return fixed;
}

// Appends `child` to `container`: later children are drawn over earlier ones.
void AppendChild(QWidget* container, QWidget* child) {
  child->setParent(container);
  child->show();
}

// A widget placed at a point keeps its natural size.
void MoveTo(QWidget* w, int x, int y) {
  w->move(x, y);
  const QSize natural = w->sizeHint();
  if (natural.isValid()) w->resize(natural);
}

void PlaceInRect(QWidget* w, int left, int top, int right, int bottom) {
  w->setGeometry(left, top, right - left, bottom - top);
}

// A container's natural size reaches its farthest child.
void FitToChildren(QWidget* container) {
  const QRect r = container->childrenRect();
  container->resize(r.right() + 1, r.bottom() + 1);
}

nuiLabel* ViewLabel(const nglString& text) {
  nuiLabel* label = new nuiLabel(text);
  label->ChangeFont(nuiLabel::FindByName(QStringLiteral("Arial")));
  label->ChangeTextColor(QColor::fromRgbF(0, 0, 0, 1));
  return label;
}

// Colour element 42: the text background in the normal state.
void WhiteTextBackground(QWidget* field) {
  QPalette pal = field->palette();
  pal.setColor(QPalette::Base, QColor::fromRgbF(1, 1, 1, 1));
  field->setPalette(pal);
}

// Digits from the first character, base 10; 0 for an empty text.
uint32_t ParseUnsigned(const nglString& text) {
  uint32_t value = 0;
  for (QChar c : text) {
    if (c.unicode() < '0' || c.unicode() > '9') break;
    value = value * 10u + uint32_t(c.unicode() - '0');
  }
  return value;
}

}  // namespace

SyncView::SyncView()
    : QWidget(nullptr),
      mEventSink(this),
      mSharedPath(nglPath::Desktop()),
      mUploadPath(nglPath::Desktop()),
      mChosenShared(nglPath::Desktop()),
      mChosenUpload(nglPath::Desktop()) {
  nuiObject::AssignClassName(this, QStringLiteral("SyncView"));
  setObjectName(QStringLiteral("SyncView"));
  BuildRootAndTabs();
  BuildSharePanel();
  BuildCreatePanel();
  // Last, the share server on the Desktop, once what killed kit generations left there is gone.
  KitBuilder::RemoveStaleParts(mSharedPath);
  StartServer();
}

// The background, both panels (the create panel hidden and disabled) and both tabs, the share tab
// pressed before anything is linked to it, so that no handler runs.
void SyncView::BuildRootAndTabs() {
  mpRoot = NewFixed("Root");
  nuiImage* background = new nuiImage(nglPath("rsrc:/images/quillbox_bg.jpg"));
  PlaceInRect(background, 0, 0, 800, 600);
  AppendChild(mpRoot, background);
  FitToChildren(mpRoot);
  AppendChild(this, mpRoot);

  mpCreatePanel = NewFixed("CreatePanel");
  mpCreatePanel->move(0, 129);
  AppendChild(mpRoot, mpCreatePanel);
  mpCreatePanel->setEnabled(false);
  mpCreatePanel->setVisible(false);

  mpCreateTab = new ToggleButton(nglPath("rsrc:/images/create_tab_up.png"), nglPath("rsrc:/images/create_tab_dwn.png"));
  mpCreateTab->setObjectName(QStringLiteral("CreateTab"));
  MoveTo(mpCreateTab, 154, 100);
  AppendChild(mpRoot, mpCreateTab);
  mEventSink.Link(mpCreateTab->Activated, &SyncView::OnTabActivated, mpCreateTab);
  mEventSink.Link(mpCreateTab->Released, &SyncView::OnTabReleased, mpCreateTab);

  mpSharePanel = NewFixed("SharePanel");
  mpSharePanel->move(0, 129);
  AppendChild(mpRoot, mpSharePanel);

  mpShareTab = new ToggleButton(nglPath("rsrc:/images/share_tab_up.png"), nglPath("rsrc:/images/share_tab_dwn.png"));
  mpShareTab->setObjectName(QStringLiteral("ShareTab"));
  MoveTo(mpShareTab, 0, 100);
  mpShareTab->ChangePressed(true);
  AppendChild(mpRoot, mpShareTab);
  mEventSink.Link(mpShareTab->Activated, &SyncView::OnTabActivated, mpShareTab);
  mEventSink.Link(mpShareTab->Released, &SyncView::OnTabReleased, mpShareTab);
}

// The help text with the computer's address, then the Shared and the Upload folder rows.
void SyncView::BuildSharePanel() {
  const nglString address = GetLocalIPAddress();
  nuiLabel* help = ViewLabel(PrintFormatted(kShareText, address));
  MoveTo(help, 20, 12);
  AppendChild(mpSharePanel, help);
  if (NoScreen()) nglKernel::AppConsole().Print(kAddressLine, address);

  mpSharedLabel = AddFolderRow("rsrc:/images/share_zone.png", QPoint(20, 229), mSharedPath,
                               QRect(QPoint(32, 271), QPoint(658 - 1, 301 - 1)), "SharedLabel", "ShareBrowse",
                               QPoint(604, 269), mpShareBrowse);
  // The Upload button stands level with its label's top, 42 below its frame's top (the Shared one 40).
  mpUploadLabel = AddFolderRow("rsrc:/images/upload_zone.png", QPoint(20, 349), mUploadPath,
                               QRect(QPoint(32, 391), QPoint(658 - 1, 421 - 1)), "UploadLabel", "UploadBrowse",
                               QPoint(604, 391), mpUploadBrowse);
  FitToChildren(mpSharePanel);
}

nuiLabel* SyncView::AddFolderRow(const char* pZonePicture, QPoint zoneAt, const nglPath& rFolder,
                                 const QRect& rLabelRect, const char* pLabelName, const char* pButtonName,
                                 QPoint buttonAt, SimpleButton*& rButton) {
  nuiImage* zone = new nuiImage(nglPath(pZonePicture));
  MoveTo(zone, zoneAt.x(), zoneAt.y());
  AppendChild(mpSharePanel, zone);

  nuiLabel* label = ViewLabel(rFolder.GetPathName());
  label->setObjectName(QLatin1String(pLabelName));
  label->setGeometry(rLabelRect);
  label->ChangeWrapping(false);
  label->CutWithEllipsis(true);
  AppendChild(mpSharePanel, label);

  rButton = new SimpleButton(nglPath("rsrc:/images/browse_up.png"), nglPath("rsrc:/images/browse_dwn.png"));
  rButton->setObjectName(QLatin1String(pButtonName));
  nuiObject::StoreProperty(rButton, "Name", QLatin1String(pButtonName));
  MoveTo(rButton, buttonAt.x(), buttonAt.y());
  AppendChild(mpSharePanel, rButton);
  mEventSink.Link(rButton->Activated, &SyncView::OnButtonActivated, static_cast<QWidget*>(rButton));
  return label;
}

// The help text, the pads, the six kit fields, the picture zone and the Generate and Clear buttons.
void SyncView::BuildCreatePanel() {
  nuiLabel* help = ViewLabel(QString::fromUtf8(kCreateText));
  MoveTo(help, 20, 16);
  AppendChild(mpCreatePanel, help);

  nuiImage* dropZone = new nuiImage(nglPath("rsrc:/images/drop_zone.png"));
  MoveTo(dropZone, 20, 62);
  AppendChild(mpCreatePanel, dropZone);

  // Pad 1 at the bottom left; numbers grow to the right, then row by row upward.
  for (int n = 1; n <= KitBuilder::kPadCount; ++n) {
    PadDrop* pad = new PadDrop(n, nglPath("rsrc:/images/pad.png"));
    pad->setObjectName(QStringLiteral("Pad%1").arg(n));
    MoveTo(pad, 30 + 79 * ((n - 1) % 4), 329 - 76 * ((n - 1) / 4));
    AppendChild(mpCreatePanel, pad);
    mpPads[n - 1] = pad;
  }

  nuiImage* infoZone = new nuiImage(nglPath("rsrc:/images/info_zone.png"));
  MoveTo(infoZone, 370, 62);
  AppendChild(mpCreatePanel, infoZone);

  // The tempo gets its text before its colour and place.
  mpKitName = new myEditLine();
  mpKitDescription = new myEditText();
  mpKitAuthor = new myEditLine();
  mpKitBPM = new myEditLine();
  mpKitBPM->ReplaceText(QString::fromUtf8(kDefaultTempo));
  mpKitBio = new myEditText();
  mpKitWebsite = new myEditLine();
  const struct {
    QWidget* field;
    const char* name;
    QRect rect;
    int limit;
  } fields[] = {
      {mpKitName, "KitName", QRect(QPoint(458, 96), QPoint(768 - 1, 114 - 1)), 42},
      {mpKitDescription, "KitDescription", QRect(QPoint(458, 122), QPoint(768 - 1, 186 - 1)), 0},
      {mpKitAuthor, "KitAuthor", QRect(QPoint(458, 200), QPoint(644 - 1, 218 - 1)), 40},
      {mpKitBPM, "KitBPM", QRect(QPoint(712, 200), QPoint(760 - 1, 218 - 1)), 8},
      {mpKitBio, "KitBio", QRect(QPoint(458, 228), QPoint(768 - 1, 324 - 1)), 0},
      {mpKitWebsite, "KitWebsite", QRect(QPoint(458, 338), QPoint(768 - 1, 356 - 1)), 42},
  };
  for (const auto& f : fields) {
    f.field->setObjectName(QLatin1String(f.name));
    WhiteTextBackground(f.field);
    f.field->setGeometry(f.rect);
    if (f.limit > 0) static_cast<myEditLine*>(f.field)->LimitLength(f.limit);
    AppendChild(mpCreatePanel, f.field);
  }

  mpKitImage = new ImageDropZone(nglPath(kDefaultPicture));
  mpKitImage->setObjectName(QStringLiteral("KitImage"));
  PlaceInRect(mpKitImage, 454, 362, 545, 451);
  AppendChild(mpCreatePanel, mpKitImage);

  for (const auto& b : {std::make_tuple("Generate", "rsrc:/images/gen_up.png", "rsrc:/images/gen_dwn.png", 20),
                        std::make_tuple("Clear", "rsrc:/images/clear_up.png", "rsrc:/images/clear_dwn.png", 190)}) {
    SimpleButton* button = new SimpleButton(nglPath(std::get<1>(b)), nglPath(std::get<2>(b)));
    button->setObjectName(QLatin1String(std::get<0>(b)));
    nuiObject::StoreProperty(button, "Name", QLatin1String(std::get<0>(b)));
    MoveTo(button, std::get<3>(b), 423);
    AppendChild(mpCreatePanel, button);
    mEventSink.Link(button->Activated, &SyncView::OnButtonActivated, static_cast<QWidget*>(button));
  }
  FitToChildren(mpCreatePanel);
}

// The share server on mPort over the two folders. A server that cannot start is reported and kept
// unstarted: folder changes still reach it.
void SyncView::StartServer() {
  mpServer = new HTTPServer(uint16_t(mPort), mSharedPath, mUploadPath);
  if (mpServer->Init())
    mpServer->Launch();
  else
    ShowError(QString::fromUtf8(kServerFailed), this);
}

SyncView::~SyncView() {
  // The server thread ends before anything it could reach goes. The members then go in reverse
  // order: the four paths, then the event sink (dropping every link), then the widgets.
  delete mpServer;
  mpServer = nullptr;
}

void SyncView::ShowMessage(const nglString& rText, QWidget* pParent) {
  OpenMessage(rText, pParent);
  if (NoScreen()) nglKernel::AppConsole().Print("%ls\n", rText);
}

void SyncView::ShowError(const nglString& rText, QWidget* pParent) {
  OpenMessage(rText, pParent);
  if (NoScreen()) nglKernel::AppConsole().Print("Error: %ls\n", rText);
}

void SyncView::OpenMessage(const nglString& rText, QWidget* pParent) {
  nuiDialog* dialog = new nuiDialog(pParent);
  dialog->BuildDialog(rText, nullptr, nuiDialog::eDialogButtonOk);
  dialog->BlockOutsideInput(true);
}

// Qt's offscreen platform (a machine without a display) shows no one a dialog.
bool SyncView::NoScreen() {
  return QGuiApplication::platformName() == QLatin1String("offscreen");
}

double SyncView::TempoFromText(const nglString& rText) {
  double bpm = ParseTempo(rText);
  const double kMinBPM = 60.0;
  const double kMaxBPM = 259.9;
  if (bpm < kMinBPM)
    bpm = kMinBPM;
  else if (bpm > kMaxBPM)
    bpm = kMaxBPM;
  return bpm;
}

bool SyncView::OnTabActivated(const nuiEvent& rEvent) {
  void* tab = rEvent.HandlerParam;
  if (tab == mpShareTab) {
    mpSharePanel->setEnabled(true);
    mpSharePanel->setVisible(true);
    mpCreatePanel->setEnabled(false);
    mpCreatePanel->setVisible(false);
    mpCreateTab->nuiButton::ChangePressed(false);
    mpShareTab->raise();
  } else if (tab == mpCreateTab) {
    mpCreatePanel->setEnabled(true);
    mpCreatePanel->setVisible(true);
    mpSharePanel->setEnabled(false);
    mpSharePanel->setVisible(false);
    mpShareTab->nuiButton::ChangePressed(false);
    mpCreateTab->raise();
  }
  return true;
}

bool SyncView::OnTabReleased(const nuiEvent& rEvent) {
  // A click on the pressed tab released it: press it again, so one tab is always pressed.
  ToggleButton* tab = static_cast<ToggleButton*>(rEvent.HandlerParam);
  if (tab) tab->ChangePressed(true);
  return true;
}

bool SyncView::OnButtonActivated(const nuiEvent& rEvent) {
  // Linked with the button as a QWidget*.
  QObject* button = static_cast<QWidget*>(rEvent.HandlerParam);
  const QString name = button ? nuiObject::LookupProperty(button, "Name") : QString();
  if (name == QLatin1String("ShareBrowse")) {
    OpenDirectoryDialog(QStringLiteral("Select Shared directory"), 0);
    return false;
  }
  if (name == QLatin1String("UploadBrowse")) {
    OpenDirectoryDialog(QStringLiteral("Select Upload directory"), 1);
    return false;
  }
  if (name == QLatin1String("SetPort")) {
    ApplyPort();
    return false;
  }
  if (name == QLatin1String("Generate")) return GenerateKit();
  if (name == QLatin1String("Clear")) {
    ClearKit();
    return false;
  }
  return false;
}

void SyncView::OpenDirectoryDialog(const nglString& rTitle, int target) {
  mpBrowseDialog = new nuiDialog(window());
  nuiPane* pane = new nuiPane(QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.9f), QColor::fromRgbF(0.4f, 0.4f, 0.4f, 0.9f));
  pane->SetTextColor(QColor::fromRgbF(1, 1, 1, 1));
  mpBrowseDialog->BuildDialog(rTitle, pane, nuiDialog::eDialogButtonOk | nuiDialog::eDialogButtonCancel);
  mpBrowseDialog->PlaceAt(100, 100);
  for (int flag : {int(nuiDialog::eDialogButtonOk), int(nuiDialog::eDialogButtonCancel)}) {
    QPushButton* b = mpBrowseDialog->ButtonFor(flag);
    b->setFixedSize(100, 40);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, QColor::fromRgbF(0, 0, 0, 1));
    b->setPalette(pal);
  }
  nuiEditLine* entry = new nuiEditLine(QStringLiteral("Browser"));
  mpFileSelector = new nuiFileSelector(nglPath("~"), QStringLiteral("*"), entry, false, true, true);
  mpFileSelector->setGeometry(0, 300, 600, 400);
  mpFileSelector->setFixedSize(600, 400);
  mpBrowseDialog->PutContents(mpFileSelector);
  mEventSink.Link(mpBrowseDialog->Answered, &SyncView::OnDirectoryChosen, nullptr);
  mBrowseTarget = target;
}

bool SyncView::OnDirectoryChosen(const nuiEvent&) {
  if (!mpBrowseDialog || !mpBrowseDialog->WasAccepted()) return false;
  if (mBrowseTarget == 0) {
    if (TakeFolder(mChosenShared, mSharedPath, mpSharedLabel, &HTTPServer::SetSharedPath, kSharedRefused))
      KitBuilder::RemoveStaleParts(mSharedPath);
  } else if (mBrowseTarget == 1) {
    TakeFolder(mChosenUpload, mUploadPath, mpUploadLabel, &HTTPServer::SetUploadPath, kUploadRefused);
  }
  return false;
}

// The dialog's choice (a file stands for its folder) becomes the folder only when the server takes
// it, so that the label, the server and the kit's destination always name one folder; a refusal
// keeps the previous one and says so.
bool SyncView::TakeFolder(nglPath& rChosen, nglPath& rFolder, nuiLabel* pLabel,
                          bool (HTTPServer::*set)(const nglPath&), const char* pRefused) {
  rChosen = mpFileSelector->ChosenPath();
  if (rChosen.IsFile()) rChosen = rChosen.ParentFolder();
  if (mpServer && !(mpServer->*set)(rChosen)) {
    ShowError(PrintFormatted(pRefused, rFolder.GetPathName()), this);
    return false;
  }
  pLabel->ChangeText(rChosen.GetPathName());
  rFolder = rChosen;
  return true;
}

bool SyncView::GenerateKit() {
  KitBuilder kit(mSharedPath);
  kit.mName = mpKitName->TextRef();
  if (kit.mName.isEmpty()) {
    ShowError(QStringLiteral("Please set your kit name."), this);
    return true;
  }
  kit.mDescription = mpKitDescription->TextRef();
  kit.mBPM = TempoFromText(mpKitBPM->TextRef());
  kit.mAuthor = mpKitAuthor->TextRef();
  kit.mBio = mpKitBio->TextRef();
  kit.mWebsite = mpKitWebsite->TextRef();
  kit.mImagePath = mpKitImage->ImagePath();
  // The built-in default picture counts as no picture.
  if (kit.mImagePath.GetPathName().startsWith(QLatin1String("rsrc:"), Qt::CaseSensitive)) kit.mImagePath = nglPath();
  for (int i = 0; i < KitBuilder::kPadCount; ++i) kit.SetSample(i, mpPads[i]->GetSamplePath());

  if (kit.Generate()) {
    ShowMessage(PrintFormatted("Your kit has been sucessfully generated in your\nShared directory at:\n%ls",
                               kit.mKitPath.GetPathName()),
                window());
  } else {
    // The console line is written on every platform.
    OpenMessage(kit.mErrorText, this);
    nglKernel::AppConsole().Print("Error: %ls\n", kit.mErrorText);
  }
  return false;
}

void SyncView::ClearKit() {
  for (PadDrop* pad : mpPads) pad->Clear();
  mpKitName->ReplaceText(QString());
  mpKitDescription->ReplaceText(QString());
  mpKitBPM->ReplaceText(QString::fromUtf8(kDefaultTempo));
  mpKitAuthor->ReplaceText(QString());
  mpKitBio->ReplaceText(QString());
  mpKitWebsite->ReplaceText(QString());
  const nglPath kit(kDefaultPicture);
  mpKitImage->ReplaceImage(new nuiImage(kit), kit);
}

void SyncView::ApplyPort() {
  if (!mpServer) return;
  if (mPort >= 1 && mPort <= 65535 && mPort != mpServer->GetPort()) {
    delete mpServer;
    StartServer();
    return;
  }
  mPort = mpServer->GetPort();
  if (mpPortEdit) mpPortEdit->ReplaceText(QString::number(mPort));
}

bool SyncView::OnPortChanged(const nuiEvent& rEvent) {
  const nuiEditLine* field = static_cast<const nuiEditLine*>(rEvent.HandlerParam);
  if (field) mPort = ParseUnsigned(field->TextRef());
  return false;
}

}  // namespace qb
