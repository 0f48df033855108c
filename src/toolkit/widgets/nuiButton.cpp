/*
 * Implements the push and toggle buttons: the mouse handlers turn left-button presses into the
 * pressed and selected flags, and ChangePressed and SetSelected are the only places those flags
 * change, each ending in StateChanged and a repaint. Painting and sizing depend on mDecorated: the
 * style's push button when set, the first two child widgets otherwise. mClicked pairs each release
 * with a press that landed on this button, so any other release is ignored and passed on.
 */
#include "nuiButton.h"

#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "nuiObject.h"

namespace {

// Direct children only, so widgets placed inside a child are neither measured nor resized here.
QWidgetList DirectChildWidgets(const QWidget* pWidget) {
  return pWidget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void PaintDecorated(QAbstractButton* pButton, bool sunken) {
  QStylePainter painter(pButton);
  QStyleOptionButton option;
  option.initFrom(pButton);
  option.text = pButton->text();
  // The flag passed in picks the look: sunken while pressed, raised otherwise.
  option.state |= sunken ? QStyle::State_Sunken : QStyle::State_Raised;
  painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace

nuiButton::nuiButton(QWidget* pParent) : QAbstractButton(pParent) {
  nuiObject::AssignClassName(this, "nuiButton");
  // The toolkit's buttons answer the mouse only.
  setFocusPolicy(Qt::NoFocus);
}

nuiButton::nuiButton(const nglString& rCaption, QWidget* pParent) : nuiButton(pParent) {
  setText(rCaption);
  resize(sizeHint());
}

nuiButton::~nuiButton() = default;

void nuiButton::ChangePressed(bool pressed) {
  // The early return keeps ButtonPressed and ButtonDePressed to one notification per actual
  // change.
  if (mPressed == pressed) return;
  mPressed = pressed;
  // Selected is forced to match pressed, undoing any selection a toggle button made while held.
  mSelected = pressed;
  if (pressed)
    ButtonPressed.SendEvent();
  else
    ButtonDePressed.SendEvent();
  StateChanged();
  update();
}

void nuiButton::SetSelected(bool selected) {
  if (mSelected == selected) return;
  mSelected = selected;
  StateChanged();
  update();
}

QSize nuiButton::sizeHint() const {
  if (mDecorated) {
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    // The text's own extent is the contents; the style adds its bevel and margins around it.
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, textSize, this);
  }
  QSize size(0, 0);
  const QWidgetList children = DirectChildWidgets(this);
  // Only the first two children count; hints of 40x20 and 30x25 give 40x25.
  for (int i = 0; i < children.size() && i < 2; ++i) size = size.expandedTo(children[i]->sizeHint());
  return size;
}

void nuiButton::paintEvent(QPaintEvent*) {
  if (mDecorated) PaintDecorated(this, mPressed);
}

void nuiButton::resizeEvent(QResizeEvent* pEvent) {
  QAbstractButton::resizeEvent(pEvent);
  if (mDecorated) return;
  const QWidgetList children = DirectChildWidgets(this);
  // The same two children are stretched over the whole button, so they stay in step with sizeHint.
  for (int i = 0; i < children.size() && i < 2; ++i) children[i]->setGeometry(rect());
}

void nuiButton::mousePressEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton) {
    pEvent->ignore();
    return;
  }
  mClicked = true;
  ChangePressed(true);
  pEvent->accept();
}

void nuiButton::mouseReleaseEvent(QMouseEvent* pEvent) {
  // Without mClicked the press happened elsewhere, so the release is not ours.
  if (pEvent->button() != Qt::LeftButton || !mClicked) {
    pEvent->ignore();
    return;
  }
  mClicked = false;
  ChangePressed(false);
  // Activated comes after the release notification and only when the pointer is still inside the
  // button.
  if (rect().contains(pEvent->position().toPoint())) Activated.SendEvent();
  pEvent->accept();
}

void nuiButton::mouseMoveEvent(QMouseEvent* pEvent) {
  // QAbstractButton would change its own down state here; the toolkit's buttons keep theirs.
  pEvent->accept();
}

nuiToggleButton::nuiToggleButton(QWidget* pParent) : nuiButton(pParent) {
  nuiObject::AssignClassName(this, "nuiToggleButton");
}

nuiToggleButton::nuiToggleButton(const nglString& rCaption, QWidget* pParent) : nuiToggleButton(pParent) {
  setText(rCaption);
  resize(sizeHint());
}

nuiToggleButton::~nuiToggleButton() = default;

void nuiToggleButton::paintEvent(QPaintEvent*) {
  // A toggle button looks sunken while held (selected) or when latched (pressed).
  if (mDecorated) PaintDecorated(this, mPressed || mSelected);
}

void nuiToggleButton::mousePressEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton) {
    pEvent->ignore();
    return;
  }
  mClicked = true;
  // A press only highlights; the pressed flag waits for the release.
  SetSelected(true);
  pEvent->accept();
}

void nuiToggleButton::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (pEvent->button() != Qt::LeftButton || !mClicked) {
    pEvent->ignore();
    return;
  }
  mClicked = false;
  // Inside flips the latched state through the virtual setter; outside puts selected back to the
  // pressed state without firing any event.
  if (rect().contains(pEvent->position().toPoint()))
    ChangePressed(!mPressed);
  else
    SetSelected(mPressed);
  pEvent->accept();
}
