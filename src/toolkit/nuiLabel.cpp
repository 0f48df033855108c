#include "nuiLabel.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
const int kLabelPixelSize = 13;
}

nuiLabel::nuiLabel(const nglString& rText, QWidget* pParent) : QLabel(rText, pParent) {
  setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_TranslucentBackground);
  QFont f = font();
  f.setPixelSize(kLabelPixelSize);
  setFont(f);
}

nuiLabel::~nuiLabel() = default;

void nuiLabel::ChangeText(const nglString& rText) {
  setText(rText);
  updateGeometry();
  update();
}

void nuiLabel::ChangeFont(const QFont& rFont) {
  setFont(rFont);
  updateGeometry();
  update();
}

void nuiLabel::ChangeTextColor(const QColor& rColor) {
  mColor = rColor;
  update();
}

void nuiLabel::ChangeWrapping(bool wrap) {
  mWrap = wrap;
  update();
}

void nuiLabel::CutWithEllipsis(bool cut) {
  mEllipsis = cut;
  update();
}

QFont nuiLabel::FindByName(const QString& rName) {
  // fontconfig resolves the family (Liberation Sans for "Arial"); Qt falls back to its default
  // font when nothing matches.
  QFont f(rName);
  f.setPixelSize(kLabelPixelSize);
  return f;
}

int nuiLabel::Flags() const {
  return Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | (mWrap ? Qt::TextWordWrap : 0);
}

nglString nuiLabel::DisplayedText() const {
  if (!mEllipsis || mWrap) return text();
  const QFontMetrics m(font());
  return m.elidedText(text(), Qt::ElideRight, width(), Qt::TextExpandTabs | Qt::TextSingleLine);
}

QSize nuiLabel::sizeHint() const {
  const QFontMetrics m(font());
  // Natural size: the text's own extent, line feeds and tabs included.
  const QRect r = m.boundingRect(QRect(0, 0, 4096, 4096), Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                                 text());
  return QSize(r.width() + 1, r.height());
}

void nuiLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(mColor);
  p.setFont(font());
  if (mEllipsis && !mWrap) {
    // One line, vertically centred, cut at the label's right edge.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
               DisplayedText());
    return;
  }
  p.drawText(rect(), Flags(), text());
}
