/*
 * Two-picture buttons: each picture constructor adds the pictures as children, clears mDecorated,
 * calls StateChanged once so that only the current state's picture shows, and then sizes the
 * widget. StateChanged picks which picture shows, and does nothing for a decorated button.
 * ToggleButton's ChangePressed fires Activated or Released after the base setter runs, even when
 * the state did not change.
 */
#include "SimpleButton.h"

#include "nuiImage.h"
#include "nuiObject.h"

namespace qb {

namespace {

// Appends the two pictures (children 0 and 1); they never take the mouse from the button.
void AddPictures(nuiButton* pButton, const nglPath& rReleased, const nglPath& rPressed) {
  // The loop order makes the released picture child 0 and the pressed picture child 1, which is
  // the order ShowState reads.
  for (const nglPath* path : {&rReleased, &rPressed}) {
    auto* image = new nuiImage(*path, pButton);
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

// Shows child 1 when pressed, else child 0; further children keep their own visibility.
void ShowState(nuiButton* pButton, bool pressed) {
  const QWidgetList children = pButton->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  if (children.size() > 0) children[0]->setVisible(!pressed);
  if (children.size() > 1) children[1]->setVisible(pressed);
}

}  // namespace

SimpleButton::SimpleButton(const nglPath& rReleasedPicture, const nglPath& rPressedPicture, QWidget* pParent)
    : nuiButton(pParent) {
  nuiObject::AssignClassName(this, "SimpleButton");
  AddPictures(this, rReleasedPicture, rPressedPicture);
  // StateChanged switches pictures only when mDecorated is false, so this assignment must come
  // before the call below.
  mDecorated = false;
  StateChanged();
  resize(sizeHint());
}

SimpleButton::SimpleButton(const nglString& rCaption, QWidget* pParent) : nuiButton(rCaption, pParent) {
  nuiObject::AssignClassName(this, "SimpleButton");
}

SimpleButton::~SimpleButton() = default;

void SimpleButton::StateChanged() {
  if (!mDecorated) ShowState(this, mPressed);
}

ToggleButton::ToggleButton(const nglPath& rReleasedPicture, const nglPath& rPressedPicture, QWidget* pParent)
    : nuiToggleButton(pParent) {
  nuiObject::AssignClassName(this, "ToggleButton");
  AddPictures(this, rReleasedPicture, rPressedPicture);
  mDecorated = false;
  StateChanged();
  resize(sizeHint());
}

ToggleButton::ToggleButton(const nglString& rCaption, QWidget* pParent) : nuiToggleButton(rCaption, pParent) {
  nuiObject::AssignClassName(this, "ToggleButton");
}

ToggleButton::~ToggleButton() = default;

void ToggleButton::ChangePressed(bool pressed) {
  // The qualified call sets the state without coming back into this override.
  nuiButton::ChangePressed(pressed);
  if (mPressed)
    Activated.SendEvent();
  else
    Released.SendEvent();
}

void ToggleButton::StateChanged() {
  if (!mDecorated) ShowState(this, mPressed || mSelected);
}

}  // namespace qb
