#include "nuiEditText.h"

#include <QKeyEvent>

#include "nuiObject.h"

nuiEditText::nuiEditText(const nglString& rText, QWidget* pParent) : QPlainTextEdit(rText, pParent) {
  nuiObject::AssignClassName(this, "nuiEditText");
}

nuiEditText::~nuiEditText() = default;

nuiEditLine::nuiEditLine(const nglString& rText, QWidget* pParent) : QLineEdit(rText, pParent) {
  nuiObject::AssignClassName(this, "nuiEditLine");
}

nuiEditLine::~nuiEditLine() = default;

void nuiEditLine::keyPressEvent(QKeyEvent* pEvent) {
  QLineEdit::keyPressEvent(pEvent);
  if (mLimit > 0 && text().size() > mLimit) {
    const int cursor = cursorPosition();
    // Cut through the editor so that the cut is one undo step like the typing before it.
    setSelection(mLimit, int(text().size()) - mLimit);
    del();
    setCursorPosition(qMin(cursor, mLimit));
  }
}
