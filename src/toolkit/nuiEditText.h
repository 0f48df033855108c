#pragma once
// The toolkit's text editors: nuiEditText, multi-line (over QPlainTextEdit), and nuiEditLine,
// single-line (over QLineEdit). Both start empty; Qt's own key handling and shortcuts apply.
//   TextRef()          the edited text
//   ReplaceText(text)  replaces the whole text (not cut by the length limit)
//   LimitLength(n)     nuiEditLine only: after each key a text longer than n is cut to n (0: none)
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
  void LimitLength(int length) { mLimit = length > 0 ? length : 0; }
  int GetLengthLimit() const { return mLimit; }

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override;

 private:
  int mLimit = 0;
};
