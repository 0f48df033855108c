#pragma once
// The program's single view: the background, the share and create tabs and their two panels. The
// share panel shows how the phone connects and the Shared and Upload folders; the create panel holds
// the 16 pads, the kit fields, the picture zone and the Generate and Clear buttons. The view owns the
// share server and starts it as the last step of its construction.
//
// Every widget the handlers use carries an object name ("ShareTab", "CreateTab", "Root",
// "SharePanel", "CreatePanel", "SharedLabel", "UploadLabel", "ShareBrowse", "UploadBrowse",
// "Generate", "Clear", "Pad1" to "Pad16", "KitName", "KitDescription", "KitAuthor", "KitBPM",
// "KitBio", "KitWebsite", "KitImage"), so that it can be found with findChild.
#include <QWidget>
#include <cstdint>

#include "KitBuilder.h"
#include "nglPath.h"
#include "nglString.h"
#include "nuiEventTarget.h"

class nuiDialog;
class nuiFileSelector;
class nuiLabel;
class myEditLine;
class myEditText;

namespace qb {

class HTTPServer;
class ImageDropZone;
class PadDrop;
class SimpleButton;
class ToggleButton;

class SyncView : public QWidget {
 public:
  SyncView();
  ~SyncView() override;

  // A modal message over the whole window with one "Ok"; the caller goes on at once. Where no
  // screen shows it, the text goes to the console as well ("Error: " before an error's).
  void ShowMessage(const nglString& rText, QWidget* pParent);
  void ShowError(const nglString& rText, QWidget* pParent);

  // The tempo typed in the BPM field as it reaches the kit record: read as a number, then kept
  // between 60.0 and 259.9.
  static double TempoFromText(const nglString& rText);

  bool OnTabActivated(const nuiEvent& rEvent);
  bool OnTabReleased(const nuiEvent& rEvent);
  bool OnButtonActivated(const nuiEvent& rEvent);
  bool OnDirectoryChosen(const nuiEvent& rEvent);
  // The port field's text, given as the parameter, becomes mPort.
  bool OnPortChanged(const nuiEvent& rEvent);

  // Restarts the server on mPort when that differs from its port.
  void ApplyPort();

 private:
  // The construction's steps, in their order.
  void BuildRootAndTabs();
  void BuildSharePanel();
  void BuildCreatePanel();
  // Also the port change's: a new server on mPort, started, or reported when it cannot start.
  void StartServer();
  // One folder row of the share panel: its frame picture, the label of the folder and its browse
  // button. Returns the label.
  nuiLabel* AddFolderRow(const char* pZonePicture, QPoint zoneAt, const nglPath& rFolder, const QRect& rLabelRect,
                         const char* pLabelName, const char* pButtonName, QPoint buttonAt, SimpleButton*& rButton);

  static void OpenMessage(const nglString& rText, QWidget* pParent);
  static bool NoScreen();
  void OpenDirectoryDialog(const nglString& rTitle, int target);
  bool GenerateKit();
  void ClearKit();

  ToggleButton* mpShareTab = nullptr;
  ToggleButton* mpCreateTab = nullptr;
  QWidget* mpRoot = nullptr;
  int32_t mBrowseTarget = 0;
  nuiDialog* mpBrowseDialog = nullptr;
  nuiFileSelector* mpFileSelector = nullptr;
  nuiEventSink<SyncView> mEventSink;
  QWidget* mpSharePanel = nullptr;
  QWidget* mpCreatePanel = nullptr;
  nuiLabel* mpSharedLabel = nullptr;
  nuiLabel* mpUploadLabel = nullptr;
  SimpleButton* mpShareBrowse = nullptr;
  SimpleButton* mpUploadBrowse = nullptr;
  myEditLine* mpPortEdit = nullptr;  // no port field is ever made
  nglPath mSharedPath;
  nglPath mUploadPath;
  nglPath mChosenShared;
  nglPath mChosenUpload;
  HTTPServer* mpServer = nullptr;
  uint32_t mPort = 3131;
  PadDrop* mpPads[KitBuilder::kPadCount] = {};
  myEditLine* mpKitName = nullptr;
  myEditText* mpKitDescription = nullptr;
  myEditLine* mpKitBPM = nullptr;
  myEditLine* mpKitAuthor = nullptr;
  myEditText* mpKitBio = nullptr;
  myEditLine* mpKitWebsite = nullptr;
  ImageDropZone* mpKitImage = nullptr;
};

}  // namespace qb
