#pragma once
// Push and toggle buttons with the toolkit's behaviour, over QAbstractButton.
//
// State: the pressed flag (IsPressed) set by the virtual ChangePressed, and the selected flag
// (IsSelected), which ChangePressed sets to the same value and which the toggle button also sets
// while the mouse button is held down on it. Events are nuiEventSource members:
//   Activated (both kinds), Released (toggle only, fired by no toolkit code),
//   ButtonPressed / ButtonDePressed (the base setter's notifications).
// Mouse:
//   push button: press -> ChangePressed(true); release -> ChangePressed(false), then Activated when
//     the pointer is still inside.
//   toggle button: press -> selected only; release inside -> ChangePressed(!IsPressed());
//     release outside -> selected back to the pressed state; nothing fires.
// To set the state without the program's events (e.g. to release the other tab), call the base
// setter without virtual dispatch: pTab->nuiButton::ChangePressed(false).
//
// Painting: a decorated button (the captioned forms) draws the style's push button; a subclass that
// clears mDecorated draws itself. Without decoration the ideal size is the largest child's size and
// every child gets the button's whole area from its top-left corner unless placed otherwise.
#include <QAbstractButton>

#include "nglString.h"
#include "nuiEventSource.h"

class nuiButton : public QAbstractButton {
 public:
  explicit nuiButton(QWidget* pParent = nullptr);
  explicit nuiButton(const nglString& rCaption, QWidget* pParent = nullptr);
  ~nuiButton() override;

  // Does nothing when the state is already `pressed`; otherwise stores it, sets the selected flag to
  // it, fires ButtonPressed or ButtonDePressed and requests a redraw.
  virtual void ChangePressed(bool pressed);
  bool IsPressed() const { return mPressed; }
  bool IsSelected() const { return mSelected; }
  bool IsDecorated() const { return mDecorated; }

  QSize sizeHint() const override;

  nuiEventSource Activated;
  nuiEventSource ButtonPressed;
  nuiEventSource ButtonDePressed;

 protected:
  void SetSelected(bool selected);
  // Called whenever the pressed or selected flag changed.
  virtual void StateChanged() {}

  void paintEvent(QPaintEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;

  bool mDecorated = true;
  bool mPressed = false;
  bool mSelected = false;
  bool mClicked = false;  // the left button went down on us and is still held
};

class nuiToggleButton : public nuiButton {
 public:
  explicit nuiToggleButton(QWidget* pParent = nullptr);
  explicit nuiToggleButton(const nglString& rCaption, QWidget* pParent = nullptr);
  ~nuiToggleButton() override;

  nuiEventSource Released;

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
};
