#pragma once
// The program's single view: the background, the share and create tabs and their two panels. The
// share panel shows how the phone connects and the Shared and Upload folders; the create panel holds
// the 16 pads, the kit fields, the picture zone and the Generate and Clear buttons. The view owns the
// share server and starts it as the last step of its construction.
#include <QWidget>
#include <cstdint>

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

  // A modal message over the whole window with one "Ok"; the caller goes on at once.
  void ShowMessage(const nglString& rText, QWidget* pParent);

  // The tempo typed in the BPM field as it reaches the kit record: read as a number, then kept
  // between 60.0 and 259.9.
  static double TempoFromText(const nglString& rText);

  // For inspection.
  ToggleButton* GetShareTab() const { return mpShareTab; }
  ToggleButton* GetCreateTab() const { return mpCreateTab; }
  QWidget* GetRoot() const { return mpRoot; }
  QWidget* GetSharePanel() const { return mpSharePanel; }
  QWidget* GetCreatePanel() const { return mpCreatePanel; }
  nuiLabel* GetSharedLabel() const { return mpSharedLabel; }
  nuiLabel* GetUploadLabel() const { return mpUploadLabel; }
  SimpleButton* GetShareBrowse() const { return mpShareBrowse; }
  SimpleButton* GetUploadBrowse() const { return mpUploadBrowse; }
  PadDrop* GetPad(int index) const { return mpPads[index]; }
  myEditLine* GetKitName() const { return mpKitName; }
  myEditText* GetKitDescription() const { return mpKitDescription; }
  myEditLine* GetKitBPM() const { return mpKitBPM; }
  myEditLine* GetKitAuthor() const { return mpKitAuthor; }
  myEditText* GetKitBio() const { return mpKitBio; }
  myEditLine* GetKitWebsite() const { return mpKitWebsite; }
  ImageDropZone* GetKitImage() const { return mpKitImage; }
  HTTPServer* GetServer() const { return mpServer; }
  const nglPath& GetSharedPath() const { return mSharedPath; }
  const nglPath& GetUploadPath() const { return mUploadPath; }
  nuiDialog* GetBrowseDialog() const { return mpBrowseDialog; }
  nuiFileSelector* GetFileSelector() const { return mpFileSelector; }
  int GetBrowseTarget() const { return mBrowseTarget; }
  uint32_t GetPort() const { return mPort; }
  void SetPort(uint32_t port) { mPort = port; }

  bool OnTabActivated(const nuiEvent& rEvent);
  bool OnTabReleased(const nuiEvent& rEvent);
  bool OnButtonActivated(const nuiEvent& rEvent);
  bool OnDirectoryChosen(const nuiEvent& rEvent);
  // The port field's text, given as the parameter, becomes mPort.
  bool OnPortChanged(const nuiEvent& rEvent);

  // Restarts the server on mPort when that differs from its port.
  void ApplyPort();

 private:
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
  PadDrop* mpPads[16] = {};
  myEditLine* mpKitName = nullptr;
  myEditText* mpKitDescription = nullptr;
  myEditLine* mpKitBPM = nullptr;
  myEditLine* mpKitAuthor = nullptr;
  myEditText* mpKitBio = nullptr;
  myEditLine* mpKitWebsite = nullptr;
  ImageDropZone* mpKitImage = nullptr;
};

}  // namespace qb
