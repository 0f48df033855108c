#include "SyncView.h"

#include <QPalette>
#include <QPushButton>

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

const char kServerFailed[] = "Can't initialize web server. Port is maybe already in use.";

// A container that keeps each child at its own position and size.
QWidget* NewFixed() {
  QWidget* fixed = new QWidget();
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

  // Root and background.
  mpRoot = NewFixed();
  nuiImage* background = new nuiImage(nglPath("rsrc:/images/quillbox_bg.jpg"));
  PlaceInRect(background, 0, 0, 800, 600);
  AppendChild(mpRoot, background);
  FitToChildren(mpRoot);
  AppendChild(this, mpRoot);

  // Create panel: hidden and disabled until its tab is pressed.
  mpCreatePanel = NewFixed();
  mpCreatePanel->move(0, 129);
  AppendChild(mpRoot, mpCreatePanel);
  mpCreatePanel->setEnabled(false);
  mpCreatePanel->setVisible(false);

  mpCreateTab = new ToggleButton(nglPath("rsrc:/images/create_tab_up.png"), nglPath("rsrc:/images/create_tab_dwn.png"));
  MoveTo(mpCreateTab, 154, 100);
  AppendChild(mpRoot, mpCreateTab);
  mEventSink.Link(mpCreateTab->Activated, &SyncView::OnTabActivated, mpCreateTab);
  mEventSink.Link(mpCreateTab->Released, &SyncView::OnTabReleased, mpCreateTab);

  // Share panel.
  mpSharePanel = NewFixed();
  mpSharePanel->move(0, 129);
  AppendChild(mpRoot, mpSharePanel);

  // Pressed before anything is linked to it: no handler runs.
  mpShareTab = new ToggleButton(nglPath("rsrc:/images/share_tab_up.png"), nglPath("rsrc:/images/share_tab_dwn.png"));
  MoveTo(mpShareTab, 0, 100);
  mpShareTab->ChangePressed(true);
  AppendChild(mpRoot, mpShareTab);
  mEventSink.Link(mpShareTab->Activated, &SyncView::OnTabActivated, mpShareTab);
  mEventSink.Link(mpShareTab->Released, &SyncView::OnTabReleased, mpShareTab);

  // Share panel contents.
  {
    const nglString address = GetLocalIPAddress();
    nuiLabel* help = ViewLabel(PrintFormatted(kShareText, address));
    MoveTo(help, 20, 12);
    AppendChild(mpSharePanel, help);

    nuiImage* shareZone = new nuiImage(nglPath("rsrc:/images/share_zone.png"));
    MoveTo(shareZone, 20, 229);
    AppendChild(mpSharePanel, shareZone);

    mpSharedLabel = ViewLabel(mSharedPath.GetPathName());
    PlaceInRect(mpSharedLabel, 32, 271, 658, 301);
    mpSharedLabel->ChangeWrapping(false);
    mpSharedLabel->CutWithEllipsis(true);
    AppendChild(mpSharePanel, mpSharedLabel);

    mpShareBrowse = new SimpleButton(nglPath("rsrc:/images/browse_up.png"), nglPath("rsrc:/images/browse_dwn.png"));
    nuiObject::StoreProperty(mpShareBrowse, "Name", QStringLiteral("ShareBrowse"));
    MoveTo(mpShareBrowse, 604, 269);
    AppendChild(mpSharePanel, mpShareBrowse);
    mEventSink.Link(mpShareBrowse->Activated, &SyncView::OnButtonActivated, static_cast<QWidget*>(mpShareBrowse));

    nuiImage* uploadZone = new nuiImage(nglPath("rsrc:/images/upload_zone.png"));
    MoveTo(uploadZone, 20, 349);
    AppendChild(mpSharePanel, uploadZone);

    mpUploadLabel = ViewLabel(mUploadPath.GetPathName());
    PlaceInRect(mpUploadLabel, 32, 391, 658, 421);
    mpUploadLabel->ChangeWrapping(false);
    mpUploadLabel->CutWithEllipsis(true);
    AppendChild(mpSharePanel, mpUploadLabel);

    mpUploadBrowse = new SimpleButton(nglPath("rsrc:/images/browse_up.png"), nglPath("rsrc:/images/browse_dwn.png"));
    nuiObject::StoreProperty(mpUploadBrowse, "Name", QStringLiteral("UploadBrowse"));
    MoveTo(mpUploadBrowse, 604, 391);
    AppendChild(mpSharePanel, mpUploadBrowse);
    mEventSink.Link(mpUploadBrowse->Activated, &SyncView::OnButtonActivated, static_cast<QWidget*>(mpUploadBrowse));
  }
  FitToChildren(mpSharePanel);

  // Create panel contents.
  {
    nuiLabel* help = ViewLabel(QString::fromUtf8(kCreateText));
    MoveTo(help, 20, 16);
    AppendChild(mpCreatePanel, help);

    nuiImage* dropZone = new nuiImage(nglPath("rsrc:/images/drop_zone.png"));
    MoveTo(dropZone, 20, 62);
    AppendChild(mpCreatePanel, dropZone);

    // Pad 1 at the bottom left; numbers grow to the right, then row by row upward.
    for (int n = 1; n <= 16; ++n) {
      PadDrop* pad = new PadDrop(n, nglPath("rsrc:/images/pad.png"));
      MoveTo(pad, 30 + 79 * ((n - 1) % 4), 329 - 76 * ((n - 1) / 4));
      AppendChild(mpCreatePanel, pad);
      mpPads[n - 1] = pad;
    }

    nuiImage* infoZone = new nuiImage(nglPath("rsrc:/images/info_zone.png"));
    MoveTo(infoZone, 370, 62);
    AppendChild(mpCreatePanel, infoZone);

    mpKitName = new myEditLine();
    WhiteTextBackground(mpKitName);
    PlaceInRect(mpKitName, 458, 96, 768, 114);
    mpKitName->LimitLength(42);
    AppendChild(mpCreatePanel, mpKitName);

    mpKitDescription = new myEditText();
    WhiteTextBackground(mpKitDescription);
    PlaceInRect(mpKitDescription, 458, 122, 768, 186);
    AppendChild(mpCreatePanel, mpKitDescription);

    mpKitAuthor = new myEditLine();
    WhiteTextBackground(mpKitAuthor);
    PlaceInRect(mpKitAuthor, 458, 200, 644, 218);
    mpKitAuthor->LimitLength(40);
    AppendChild(mpCreatePanel, mpKitAuthor);

    mpKitBPM = new myEditLine();
    mpKitBPM->ReplaceText(QStringLiteral("120.0"));
    WhiteTextBackground(mpKitBPM);
    PlaceInRect(mpKitBPM, 712, 200, 760, 218);
    mpKitBPM->LimitLength(8);
    AppendChild(mpCreatePanel, mpKitBPM);

    mpKitBio = new myEditText();
    WhiteTextBackground(mpKitBio);
    PlaceInRect(mpKitBio, 458, 228, 768, 324);
    AppendChild(mpCreatePanel, mpKitBio);

    mpKitWebsite = new myEditLine();
    WhiteTextBackground(mpKitWebsite);
    PlaceInRect(mpKitWebsite, 458, 338, 768, 356);
    mpKitWebsite->LimitLength(42);
    AppendChild(mpCreatePanel, mpKitWebsite);

    mpKitImage = new ImageDropZone(nglPath("rsrc:/images/kit.png"));
    PlaceInRect(mpKitImage, 454, 362, 545, 451);
    AppendChild(mpCreatePanel, mpKitImage);

    SimpleButton* generate = new SimpleButton(nglPath("rsrc:/images/gen_up.png"), nglPath("rsrc:/images/gen_dwn.png"));
    nuiObject::StoreProperty(generate, "Name", QStringLiteral("Generate"));
    MoveTo(generate, 20, 423);
    AppendChild(mpCreatePanel, generate);
    mEventSink.Link(generate->Activated, &SyncView::OnButtonActivated, static_cast<QWidget*>(generate));

    SimpleButton* clear = new SimpleButton(nglPath("rsrc:/images/clear_up.png"), nglPath("rsrc:/images/clear_dwn.png"));
    nuiObject::StoreProperty(clear, "Name", QStringLiteral("Clear"));
    MoveTo(clear, 190, 423);
    AppendChild(mpCreatePanel, clear);
    mEventSink.Link(clear->Activated, &SyncView::OnButtonActivated, static_cast<QWidget*>(clear));
  }
  FitToChildren(mpCreatePanel);

  // The share server, last.
  mpServer = new HTTPServer(uint16_t(mPort), mSharedPath, mUploadPath);
  if (mpServer->Init())
    mpServer->Launch();
  else
    ShowMessage(QString::fromUtf8(kServerFailed), this);
}

SyncView::~SyncView() {
  // The server thread ends before anything it could reach goes. The members then go in reverse
  // order: the four paths, then the event sink (dropping every link), then the widgets.
  delete mpServer;
  mpServer = nullptr;
}

void SyncView::ShowMessage(const nglString& rText, QWidget* pParent) {
  nuiDialog* dialog = new nuiDialog(pParent);
  dialog->BuildDialog(rText, nullptr, nuiDialog::eDialogButtonOk);
  dialog->BlockOutsideInput(true);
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
    mChosenShared = mpFileSelector->ChosenPath();
    if (mChosenShared.IsFile()) mChosenShared = mChosenShared.ParentFolder();
    mpSharedLabel->ChangeText(mChosenShared.GetPathName());
    mSharedPath = mChosenShared;
    if (mpServer) mpServer->SetSharedPath(mSharedPath);
  } else if (mBrowseTarget == 1) {
    mChosenUpload = mpFileSelector->ChosenPath();
    if (mChosenUpload.IsFile()) mChosenUpload = mChosenUpload.ParentFolder();
    mpUploadLabel->ChangeText(mChosenUpload.GetPathName());
    mUploadPath = mChosenUpload;
    if (mpServer) mpServer->SetUploadPath(mUploadPath);
  }
  return false;
}

bool SyncView::GenerateKit() {
  KitBuilder kit(mSharedPath);
  kit.mName = mpKitName->TextRef();
  if (kit.mName.isEmpty()) {
    ShowMessage(QStringLiteral("Please set your kit name."), this);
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
  for (int i = 0; i < 16; ++i) kit.SetSample(i, mpPads[i]->GetSamplePath());

  if (kit.Generate()) {
    ShowMessage(PrintFormatted("Your kit has been sucessfully generated in your\nShared directory at:\n%ls",
                               kit.mKitPath.GetPathName()),
                window());
  } else {
    ShowMessage(kit.mErrorText, this);
    nglKernel::AppConsole().Print("Error: %ls\n", kit.mErrorText);
  }
  return false;
}

void SyncView::ClearKit() {
  for (PadDrop* pad : mpPads) pad->Clear();
  mpKitName->ReplaceText(QString());
  mpKitDescription->ReplaceText(QString());
  mpKitBPM->ReplaceText(QStringLiteral("120.0"));
  mpKitAuthor->ReplaceText(QString());
  mpKitBio->ReplaceText(QString());
  mpKitWebsite->ReplaceText(QString());
  const nglPath kit("rsrc:/images/kit.png");
  mpKitImage->ReplaceImage(new nuiImage(kit), kit);
}

void SyncView::ApplyPort() {
  if (!mpServer) return;
  if (mPort >= 1 && mPort <= 65535 && mPort != mpServer->GetPort()) {
    delete mpServer;
    mpServer = new HTTPServer(uint16_t(mPort), mSharedPath, mUploadPath);
    if (mpServer->Init())
      mpServer->Launch();
    else
      ShowMessage(QString::fromUtf8(kServerFailed), this);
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
