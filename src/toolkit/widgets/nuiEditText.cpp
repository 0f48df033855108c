#include "nuiEditText.h"

#include <QKeyEvent>
#include <QValidator>

#include "nuiObject.h"

nuiEditText::nuiEditText(const nglString& rText, QWidget* pParent) : QPlainTextEdit(rText, pParent) {
  nuiObject::AssignClassName(this, "nuiEditText");
}

nuiEditText::~nuiEditText() = default;

namespace {

// Qt's length limit counts UTF-16 units and may keep the first half of a character outside the
// basic plane when it cuts what comes in. Every change passes through here after that cut, on
// every route (keys, pastes, drops, input methods, ReplaceText): a half left alone goes, so a
// character is kept whole or not at all.
class WholeCharacters : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& rInput, int& rPos) const override {
    for (int i = 0; i < rInput.size();) {
      const bool pair = i + 1 < rInput.size() && rInput.at(i).isHighSurrogate() && rInput.at(i + 1).isLowSurrogate();
      if (pair) {
        i += 2;
      } else if (rInput.at(i).isSurrogate()) {
        rInput.remove(i, 1);
        if (rPos > i) --rPos;
      } else {
        ++i;
      }
    }
    return Acceptable;
  }
};

}  // namespace

nuiEditLine::nuiEditLine(const nglString& rText, QWidget* pParent) : QLineEdit(rText, pParent) {
  nuiObject::AssignClassName(this, "nuiEditLine");
  setValidator(new WholeCharacters(this));
}

nuiEditLine::~nuiEditLine() = default;

void nuiEditLine::LimitLength(int length) {
  mLimit = length > 0 ? length : 0;
  // Qt's own limit covers every route into the field; a longer text is cut now.
  setMaxLength(mLimit > 0 ? mLimit : 32767);
}

namespace {

// A key that types its text into the field (as Qt's editor decides it): printable text, not a
// Control shortcut.
bool TypesText(const QKeyEvent* pEvent) {
  const QString text = pEvent->text();
  if (text.isEmpty()) return false;
  const Qt::KeyboardModifiers mods = pEvent->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier)) return false;
  const QChar c = text.at(0);
  return c.isPrint() || c.category() == QChar::Other_Format || c.category() == QChar::Other_PrivateUse ||
         (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

}  // namespace

void nuiEditLine::keyPressEvent(QKeyEvent* pEvent) {
  // A key typed into a full field goes in where the cursor stands and the end of the text is cut:
  // room is made at the end first, then the editor inserts the key as usual.
  if (mLimit > 0 && !isReadOnly() && TypesText(pEvent) && !pEvent->matches(QKeySequence::Paste)) {
    // A key that cannot go in whole where it would stand (a pair one unit before the limit)
    // changes nothing: cutting the end first would lose a character for no key.
    const int at = hasSelectedText() ? selectionStart() : cursorPosition();
    if (at + int(pEvent->text().size()) > mLimit) {
      pEvent->accept();
      return;
    }
    if (hasSelectedText()) del();
    const int cursor = cursorPosition();
    const int overflow = int(text().size()) + int(pEvent->text().size()) - mLimit;
    if (overflow > 0 && cursor < mLimit) {
      int keep = qMax(cursor, int(text().size()) - overflow);
      // The end is cut by whole characters: a pair that the cut would split goes entirely.
      const QString current = text();
      if (keep > cursor && keep < current.size() && current.at(keep).isLowSurrogate() &&
          current.at(keep - 1).isHighSurrogate())
        --keep;
      setSelection(keep, int(text().size()) - keep);
      del();
      setCursorPosition(cursor);
    }
  }
  QLineEdit::keyPressEvent(pEvent);
}
