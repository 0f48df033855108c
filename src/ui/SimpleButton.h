#pragma once
// Buttons drawn from two pictures: child 0 the released picture, child 1 the pressed one. Only the
// child of the current state shows; any further child added later shows over it in both states.
//
//   auto* pTab = new qb::ToggleButton("rsrc:/images/share_tab_up.png", "rsrc:/images/share_tab_dwn.png");
//   mEventSink.Link(pTab->Activated, &SyncView::OnTabActivated, pTab);
//   mEventSink.Link(pTab->Released,  &SyncView::OnTabReleased,  pTab);
//   pTab->ChangePressed(true);                 // fires Activated (Released for false), even unchanged
//   pTab->nuiButton::ChangePressed(false);     // base setter: changes the state, fires neither
//   nuiObject::StoreProperty(pButton, "Name", "Generate");   // the "Name" is a QObject property
//
// Class names ("SimpleButton", "ToggleButton"): nuiObject::GetObjectClass. The size is the larger
// of the two pictures' sizes; the widget is sized to it on construction.
#include "nglPath.h"
#include "nglString.h"
#include "nuiButton.h"

namespace qb {

class SimpleButton : public nuiButton {
 public:
  SimpleButton(const nglPath& rReleasedPicture, const nglPath& rPressedPicture, QWidget* pParent = nullptr);
  // The toolkit's captioned push button, drawn by the style.
  explicit SimpleButton(const nglString& rCaption, QWidget* pParent = nullptr);
  ~SimpleButton() override;

 protected:
  void StateChanged() override;
};

class ToggleButton : public nuiToggleButton {
 public:
  ToggleButton(const nglPath& rReleasedPicture, const nglPath& rPressedPicture, QWidget* pParent = nullptr);
  explicit ToggleButton(const nglString& rCaption, QWidget* pParent = nullptr);
  ~ToggleButton() override;

  // Sets the state through the base setter, then fires Activated when pressed, else Released, also
  // when nothing changed.
  void ChangePressed(bool pressed) override;

 protected:
  void StateChanged() override;
};

}  // namespace qb
