#pragma once
// The kit's text fields: Control+V never pastes into them (the key is left unhandled); every other
// key and shortcut behaves as in the toolkit editor.
//   myEditLine: single line, e.g. pName->LimitLength(42); TextRef(); ReplaceText("")
//   myEditText: multi-line, TextRef(); ReplaceText("")
#include "nuiEditText.h"

class myEditText : public nuiEditText {
 public:
  explicit myEditText(QWidget* pParent = nullptr);
  ~myEditText() override;

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
};

class myEditLine : public nuiEditLine {
 public:
  explicit myEditLine(QWidget* pParent = nullptr);
  ~myEditLine() override;

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
};
