#include "nuiLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <vector>

namespace {
const int kLabelPixelSize = 13;
// Space kept between the text and a widget that covers the label's right part.
const int kCoverGap = 6;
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

int nuiLabel::TextRoom() const {
  int room = width();
  const QWidget* parent = parentWidget();
  if (!parent) return room;
  const QRect mine = geometry();
  bool after = false;
  for (const QObject* o : parent->children()) {
    if (o == this) {
      after = true;
      continue;
    }
    if (!after || !o->isWidgetType()) continue;
    const QWidget* w = static_cast<const QWidget*>(o);
    // Drawn later, over the label, from somewhere right of its start.
    if (w->isHidden() || !w->geometry().intersects(mine) || w->x() <= mine.x()) continue;
    room = qMin(room, w->x() - mine.x() - kCoverGap);
  }
  return qMax(room, 0);
}

nglString nuiLabel::DisplayedText() const {
  const QString whole = text();
  if (!mEllipsis || mWrap) return whole;
  const QFontMetrics m(font());
  const int room = TextRoom();
  const auto width = [&m](const QString& s) {
    return m.size(Qt::TextExpandTabs | Qt::TextSingleLine, s).width();
  };
  if (width(whole) <= room) return whole;
  // Cut only between characters as the user sees them (never inside a surrogate pair or before a
  // combining mark): the longest such beginning that fits with the "..." after it.
  std::vector<int> cuts;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
  for (int at = 0; at >= 0 && at < whole.size(); at = finder.toNextBoundary()) cuts.push_back(at);
  const QString dots = QStringLiteral("...");
  std::size_t lo = 0, hi = cuts.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (width(whole.left(cuts[mid]) + dots) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  return whole.left(cuts[lo]) + dots;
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
    // One line, vertically centred, within the room left free by the widgets over the label.
    QRect room = rect();
    room.setWidth(TextRoom());
    p.setClipRect(room);
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs, DisplayedText());
    return;
  }
  p.drawText(rect(), Flags(), text());
}
