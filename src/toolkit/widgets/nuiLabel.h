#pragma once
// A one-colour text label: font by name ("Arial" through fontconfig; the default font when none
// matches), tabs expanded, line feeds kept, optionally cut to one line ending in "..." (three full
// stops). The cut keeps the beginning of the text, never splits a character, and the text stops
// short of any widget drawn over the label's right part (a button beside it).
#include <QColor>
#include <QLabel>

#include "nglString.h"

class nuiLabel : public QLabel {
 public:
  explicit nuiLabel(const nglString& rText = nglString(), QWidget* pParent = nullptr);
  ~nuiLabel() override;

  void ChangeText(const nglString& rText);
  void ChangeFont(const QFont& rFont);
  void ChangeTextColor(const QColor& rColor);
  void ChangeWrapping(bool wrap);
  void CutWithEllipsis(bool cut);
  // The text as drawn: the whole text, or its cut form when it is wider than its room.
  nglString DisplayedText() const;
  // The width the one-line text may take: the label's, less what later siblings cover at its right.
  int TextRoom() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The font registered under `name`, else the toolkit's default font; text at the label size.
  static QFont FindByName(const QString& rName);

 protected:
  void paintEvent(QPaintEvent* pEvent) override;

 private:
  int Flags() const;

  QColor mColor = Qt::black;
  bool mWrap = true;
  bool mEllipsis = false;
};
