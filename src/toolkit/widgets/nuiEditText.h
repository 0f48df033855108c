#pragma once
// The toolkit's text editors: nuiEditText, multi-line (over QPlainTextEdit), and nuiEditLine,
// single-line (over QLineEdit). Both start empty; Qt's own key handling and shortcuts apply.
//   TextRef()          the edited text
//   ReplaceText(text)  replaces the whole text (cut to the length limit)
//   LimitLength(n)     nuiEditLine only: the text never grows past n characters (0: no limit). A
//                      typed key is inserted and the text then cut to n; whatever else comes in
//                      (a paste by any route, a drop, an input method, ReplaceText) is itself cut
//                      so that the text holds n characters at most. n counts UTF-16 units, and
//                      a cut never splits a surrogate pair: the pair stays whole or goes.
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
  void ReplaceText(const nglString& rText) { setText(rText); }
  void LimitLength(int length);
  int GetLengthLimit() const { return mLimit; }

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override;

 private:
  int mLimit = 0;
};
