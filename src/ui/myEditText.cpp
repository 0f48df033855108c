/*
 * Two editors that drop Control+V before the toolkit editor sees it; every other key goes on to
 * the base keyPressEvent.
 */
#include "myEditText.h"

#include <QKeyEvent>

namespace {

// Control+V: left unhandled, so nothing is pasted and no character typed.
bool IsControlV(const QKeyEvent* pEvent) {
  return pEvent->key() == Qt::Key_V && (pEvent->modifiers() & Qt::ControlModifier);
}

}  // namespace

myEditText::myEditText(QWidget* pParent) : nuiEditText(nglString(), pParent) {}

myEditText::~myEditText() = default;

void myEditText::keyPressEvent(QKeyEvent* pEvent) {
  if (IsControlV(pEvent)) {
    // Ignored rather than accepted, so Qt can pass the key on to the parent widget.
    pEvent->ignore();
    return;
  }
  nuiEditText::keyPressEvent(pEvent);
}

myEditLine::myEditLine(QWidget* pParent) : nuiEditLine(nglString(), pParent) {}

myEditLine::~myEditLine() = default;

void myEditLine::keyPressEvent(QKeyEvent* pEvent) {
  if (IsControlV(pEvent)) {
    pEvent->ignore();
    return;
  }
  nuiEditLine::keyPressEvent(pEvent);
}
