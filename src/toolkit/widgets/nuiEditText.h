#pragma once
// The toolkit's text editors: nuiEditText, multi-line (over QPlainTextEdit), and nuiEditLine,
// single-line (over QLineEdit). Both start empty; Qt's own key handling and shortcuts apply.
//   TextRef()          the edited text
//   ReplaceText(text)  replaces the whole text (cut to the length limit)
//   LimitLength(n)     nuiEditLine only: the text never grows past n UTF-16 units (0: no limit). A
//                      key typed into a full field goes in where the cursor stands and the end is
//                      cut; whatever else comes in (a paste by any route, a drop, an input method,
//                      ReplaceText) is itself cut so that the text holds n units at most. Every
//                      cut keeps whole user-perceived characters (grapheme clusters: a flag, an
//                      emoji with its skin tone, a letter with its combining accent); one that
//                      does not fit whole leaves the field as it was.
#include <QLineEdit>
#include <QPlainTextEdit>

#include "nglString.h"

class nuiEditText : public QPlainTextEdit {
 public:
  explicit nuiEditText(const nglString& rText = nglString(), QWidget* pParent = nullptr);
  ~nuiEditText() override;

  nglString TextRef() const { return toPlainText(); }
  void ReplaceText(const nglString& rText) { setPlainText(rText); }
};

class nuiEditLine : public QLineEdit {
 public:
  explicit nuiEditLine(const nglString& rText = nglString(), QWidget* pParent = nullptr);
  ~nuiEditLine() override;

  nglString TextRef() const { return text(); }
  void ReplaceText(const nglString& rText);
  void LimitLength(int length);
  int GetLengthLimit() const { return mLimit; }

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override;

 private:
  class WholeCharacters;
  int mLimit = 0;
};
