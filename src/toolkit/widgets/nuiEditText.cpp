#include "nuiEditText.h"

#include <QKeyEvent>
#include <QTextBoundaryFinder>
#include <QValidator>

#include "nuiObject.h"

nuiEditText::nuiEditText(const nglString& rText, QWidget* pParent) : QPlainTextEdit(rText, pParent) {
  nuiObject::AssignClassName(this, "nuiEditText");
}

nuiEditText::~nuiEditText() = default;

namespace {

// The end of the last whole user-perceived character (grapheme cluster) of `text` that ends at or
// before `at`, and not before `floor`.
int ClusterEndBefore(const QString& text, int at, int floor) {
  if (at >= text.size()) return int(text.size());
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.setPosition(at);
  const int end = finder.isAtBoundary() ? at : int(finder.toPreviousBoundary());
  return qMax(end, floor);
}

}  // namespace

// Every change passes through here, on every route (keys, pastes, drops, input methods,
// ReplaceText). A half of a character outside the basic plane left alone goes. Past the length
// limit, the text that came in is kept up to its last whole user-perceived character that fits: a
// flag, an emoji with its skin tone or a letter with its accent is kept whole or not at all.
class nuiEditLine::WholeCharacters : public QValidator {
 public:
  explicit WholeCharacters(nuiEditLine* pLine) : QValidator(pLine), mpLine(pLine) {}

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
    const int limit = mpLine->mLimit;
    if (limit > 0 && rInput.size() > limit) {
      // What came in lies between what the text had before it and after it.
      const QString& before = mAccepted;
      const int most = int(qMin(before.size(), rInput.size()));
      int head = 0;
      while (head < most && before.at(head) == rInput.at(head)) ++head;
      int tail = 0;
      while (tail < most - head && before.at(before.size() - 1 - tail) == rInput.at(rInput.size() - 1 - tail)) ++tail;
      if (head + tail > limit) {
        head = ClusterEndBefore(rInput, limit, 0);
        tail = 0;
      }
      const int keep = ClusterEndBefore(rInput, head + (limit - head - tail), head);
      rInput = rInput.left(keep) + rInput.right(tail);
      rPos = keep;
    }
    mAccepted = rInput;
    return Acceptable;
  }

  // The text as last accepted: what a change is compared with.
  mutable QString mAccepted;

 private:
  nuiEditLine* mpLine;
};

nuiEditLine::nuiEditLine(const nglString& rText, QWidget* pParent) : QLineEdit(rText, pParent) {
  nuiObject::AssignClassName(this, "nuiEditLine");
  auto* validator = new WholeCharacters(this);
  setValidator(validator);
  validator->mAccepted = text();
}

nuiEditLine::~nuiEditLine() = default;

// A whole new text is cut at its end: compared with the text before it, it could pass for an
// insertion in its middle.
void nuiEditLine::ReplaceText(const nglString& rText) {
  setText(mLimit > 0 && rText.size() > mLimit ? rText.left(ClusterEndBefore(rText, mLimit, 0)) : rText);
}

void nuiEditLine::LimitLength(int length) {
  mLimit = length > 0 ? length : 0;
  // The limit is kept by whole characters here, not by Qt's own (which counts units and cuts
  // wherever the count ends); a longer text is cut now.
  ReplaceText(text());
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
    // A key that cannot go in whole where it would stand (a pair one unit before the limit, an
    // accent after a full field's last letter) changes nothing: cutting the end first would lose a
    // character for no key.
    const int at = hasSelectedText() ? selectionStart() : cursorPosition();
    if (at + int(pEvent->text().size()) > mLimit) {
      pEvent->accept();
      return;
    }
    if (hasSelectedText()) del();
    const int cursor = cursorPosition();
    const int overflow = int(text().size()) + int(pEvent->text().size()) - mLimit;
    if (overflow > 0 && cursor < mLimit) {
      // The end is cut by whole characters: one that the cut would split goes entirely.
      const int keep = ClusterEndBefore(text(), qMax(cursor, int(text().size()) - overflow), cursor);
      setSelection(keep, int(text().size()) - keep);
      del();
      setCursorPosition(cursor);
    }
  }
  QLineEdit::keyPressEvent(pEvent);
}
