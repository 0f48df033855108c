#include "nuiDialog.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Open dialogs in the order they were opened; the last one of a window takes its input.
std::vector<nuiDialog*>& OpenDialogs() {
  static std::vector<nuiDialog*> dialogs;
  return dialogs;
}

bool IsInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::FocusIn:
      return true;
    default:
      return false;
  }
}

// Room kept between the pane and the window's edges, and around the pane's contents.
const int kWindowMargin = 16;
const int kPaneMarginX = 16;
const int kPaneMarginY = 12;

// The dialog's title or message. text() is the text as given; it is drawn wrapped to the room the
// window leaves: at spaces and line feeds, after each "/" where a path has no space, and anywhere
// inside a word that is still wider.
class WrappedText : public QLabel {
 public:
  WrappedText(const QString& rText, QWidget* pParent) : QLabel(rText, pParent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
  }

  // The widest and tallest the text may be.
  void SetRoom(int width, int height) {
    width = std::max(width, 40);
    height = std::max(height, fontMetrics().height());
    if (width == mRoom.width() && height == mRoom.height()) return;
    mRoom = QSize(width, height);
    updateGeometry();
  }

  QSize sizeHint() const override {
    const Laid laid = Lay(mRoom.width());
    return QSize(std::min(mRoom.width(), laid.width), std::min(mRoom.height(), laid.height));
  }
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return false; }
  // The height the whole text needs at `width`, however tall.
  int heightForWidth(int width) const override { return Lay(width).height; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout(Shown(), font());
    Prepare(layout, width());
    layout.draw(&p, QPointF(0, 0));
  }

 private:
  struct Laid {
    int width;
    int height;
  };

  // The text as laid out: line feeds as line separators, and a break chance after each "/".
  QString Shown() const {
    QString shown;
    const QString t = text();
    shown.reserve(t.size() + t.count(QLatin1Char('/')));
    for (QChar c : t) {
      if (c == QLatin1Char('\n')) {
        shown += QChar(QChar::LineSeparator);
        continue;
      }
      shown += c;
      if (c == QLatin1Char('/')) shown += QChar(0x200B);
    }
    return shown;
  }

  static void Prepare(QTextLayout& rLayout, int width) {
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    rLayout.setTextOption(option);
    rLayout.beginLayout();
    qreal y = 0;
    for (QTextLine line = rLayout.createLine(); line.isValid(); line = rLayout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    rLayout.endLayout();
  }

  Laid Lay(int width) const {
    QTextLayout layout(Shown(), font());
    Prepare(layout, width);
    qreal widest = 0;
    qreal height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
      widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
      height = layout.lineAt(i).y() + layout.lineAt(i).height();
    }
    return {int(std::ceil(widest)) + 1, int(std::ceil(height))};
  }

  QSize mRoom = QSize(800 - 2 * (kWindowMargin + kPaneMarginX), 600);
};

}  // namespace

// ---------------------------------------------------------------------------------------------

nuiPane::nuiPane(const QColor& rFill, const QColor& rOutline, QWidget* pParent)
    : QWidget(pParent), mFill(rFill), mOutline(rOutline), mText(Qt::black) {
  setAttribute(Qt::WA_TranslucentBackground);
}

nuiPane::~nuiPane() = default;

void nuiPane::SetTextColor(const QColor& rColor) {
  // Applied to the dialog's own title only: contents keep their own colours.
  mText = rColor;
  update();
}

void nuiPane::paintEvent(QPaintEvent*) {
  // Filled, then outlined.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(mOutline, 1));
  p.setBrush(mFill);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---------------------------------------------------------------------------------------------

nuiDialog::nuiDialog(QWidget* pParent) : QWidget(pParent ? pParent->window() : nullptr) {
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  hide();
  if (parentWidget()) mpFocusBack = parentWidget()->focusWidget();
  OpenDialogs().push_back(this);
  if (parentWidget()) parentWidget()->installEventFilter(this);
  qApp->installEventFilter(this);
  FitToParent();
}

nuiDialog::~nuiDialog() {
  auto& open = OpenDialogs();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

nuiDialog* nuiDialog::TopDialog(const QWidget* pWindow) {
  const auto& open = OpenDialogs();
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    nuiDialog* d = *it;
    if (!d->isHidden() && d->window() == pWindow) return d;
  }
  return nullptr;
}

void nuiDialog::BuildDialog(const nglString& rTitle, nuiPane* pPane, int buttons) {
  if (!pPane) {
    // The toolkit's default pane: light, with dark text.
    pPane = new nuiPane(QColor(236, 236, 236, 245), QColor(96, 96, 96));
    pPane->SetTextColor(Qt::black);
  }
  mpPane = pPane;
  mpPane->setParent(this);
  mpPane->installEventFilter(this);

  mpPaneLayout = new QVBoxLayout(mpPane);
  mpPaneLayout->setContentsMargins(kPaneMarginX, kPaneMarginY, kPaneMarginX, kPaneMarginY);
  mpPaneLayout->setSpacing(10);
  mpPaneLayout->setSizeConstraint(QLayout::SetFixedSize);

  mpTitle = new WrappedText(rTitle, mpPane);
  QPalette titlePalette = mpTitle->palette();
  titlePalette.setColor(QPalette::WindowText, mpPane->GetTextColor());
  mpTitle->setPalette(titlePalette);
  QFont f = mpTitle->font();
  f.setPixelSize(13);
  mpTitle->setFont(f);
  mpPaneLayout->addWidget(mpTitle);

  QHBoxLayout* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addStretch(1);
  if (buttons & eDialogButtonOk) {
    mpOk = new QPushButton(QStringLiteral("Ok"), mpPane);
    mpOk->setMinimumSize(80, 28);
    mpOk->setAutoDefault(true);
    connect(mpOk, &QPushButton::clicked, this, [this] { Answer(true); });
    row->addWidget(mpOk);
  }
  if (buttons & eDialogButtonCancel) {
    mpCancel = new QPushButton(QStringLiteral("Cancel"), mpPane);
    mpCancel->setMinimumSize(80, 28);
    mpCancel->setAutoDefault(true);
    connect(mpCancel, &QPushButton::clicked, this, [this] { Answer(false); });
    row->addWidget(mpCancel);
  }
  row->addStretch(1);
  mpPaneLayout->addLayout(row);

  mpPane->show();
  FitToParent();
  raise();
  show();
  Relayout();
}

void nuiDialog::PlaceAt(int x, int y) {
  mWanted = QPoint(x, y);
  mPlaced = true;
  Relayout();
}

QPushButton* nuiDialog::ButtonFor(int button) const {
  if (button == eDialogButtonOk) return mpOk;
  if (button == eDialogButtonCancel) return mpCancel;
  return nullptr;
}

void nuiDialog::PutContents(QWidget* pContents) {
  if (!mpPaneLayout) return;
  if (mpContents) {
    mpPaneLayout->removeWidget(mpContents);
    mpContents->deleteLater();
  }
  mpContents = pContents;
  pContents->setParent(mpPane);
  mpPaneLayout->insertWidget(1, pContents, 1);
  pContents->show();
  Relayout();
}

void nuiDialog::FitToParent() {
  if (QWidget* p = parentWidget()) setGeometry(0, 0, p->width(), p->height());
  Relayout();
}

void nuiDialog::Relayout() {
  if (!mpPane) return;
  if (mpTitle) {
    // The text may take the window's width less the margins, and its height less what the rest of
    // the pane needs.
    int rest = 2 * kPaneMarginY;
    if (mpPaneLayout) {
      for (int i = 0; i < mpPaneLayout->count(); ++i) {
        QLayoutItem* item = mpPaneLayout->itemAt(i);
        if (item->widget() == mpTitle) continue;
        rest += item->sizeHint().height() + mpPaneLayout->spacing();
      }
    }
    static_cast<WrappedText*>(mpTitle)->SetRoom(width() - 2 * (kWindowMargin + kPaneMarginX),
                                                height() - 2 * kWindowMargin - rest);
  }
  if (mpPaneLayout) mpPaneLayout->activate();
  mpPane->adjustSize();
  const QSize size = mpPane->size();
  QPoint at;
  if (mPlaced) {
    // Moved left or up as far as needed to lie inside the window.
    at.setX(std::max(0, std::min(mWanted.x(), width() - size.width())));
    at.setY(std::max(0, std::min(mWanted.y(), height() - size.height())));
  } else {
    at = QPoint(std::max(0, (width() - size.width()) / 2), std::max(0, (height() - size.height()) / 2));
  }
  mpPane->move(at);
}

void nuiDialog::Answer(bool accepted) {
  if (mAnswered) return;
  mAnswered = true;
  mAccepted = accepted;
  nuiEvent event;
  const bool keep = Answered.SendEvent(event);
  mAnswered = false;
  if (keep) return;
  hide();
  auto& open = OpenDialogs();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  GiveFocusBack();
  deleteLater();
}

void nuiDialog::GiveFocusBack() {
  QWidget* back = mpFocusBack;
  if (!back || back->window() != window() || !back->isVisible() || !back->isEnabled()) return;
  // A dialog still open over the window keeps the input, unless the widget lies inside it.
  if (nuiDialog* top = TopDialog(window()); top && !top->isAncestorOf(back)) return;
  back->setFocus(Qt::OtherFocusReason);
}

bool nuiDialog::Blocks(QObject* pWatched) const {
  if (!mBlock || !pWatched->isWidgetType()) return false;
  QWidget* w = static_cast<QWidget*>(pWatched);
  if (w == this || isAncestorOf(w)) return false;
  // Only widgets of this window, and only for the dialog opened last.
  const QWidget* win = window();
  return w->window() == win && TopDialog(win) == this;
}

void nuiDialog::FocusInside() {
  if (!isVisible()) return;
  QWidget* f = QApplication::focusWidget();
  if (f && (f == this || isAncestorOf(f))) return;
  if (mpOk)
    mpOk->setFocus(Qt::OtherFocusReason);
  else if (mpCancel)
    mpCancel->setFocus(Qt::OtherFocusReason);
  else
    setFocus(Qt::OtherFocusReason);
}

bool nuiDialog::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == parentWidget() && pEvent->type() == QEvent::Resize) {
    FitToParent();
    return false;
  }
  if (pWatched == mpPane && pEvent->type() == QEvent::LayoutRequest) {
    QMetaObject::invokeMethod(this, [this] { Relayout(); }, Qt::QueuedConnection);
    return false;
  }
  if (!isHidden() && IsInputEvent(pEvent->type()) && Blocks(pWatched)) {
    if (pEvent->type() == QEvent::FocusIn)
      QMetaObject::invokeMethod(this, [this] { FocusInside(); }, Qt::QueuedConnection);
    return true;
  }
  return false;
}

void nuiDialog::showEvent(QShowEvent* pEvent) {
  QWidget::showEvent(pEvent);
  raise();
  FocusInside();
}

bool nuiDialog::focusNextPrevChild(bool next) {
  // Tab moves between the dialog's own widgets only.
  QWidget* start = QApplication::focusWidget();
  if (!start || !(start == this || isAncestorOf(start))) {
    FocusInside();
    return true;
  }
  QWidget* w = start;
  for (int guard = 0; guard < 1000; ++guard) {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w == start) break;
    if ((w == this || isAncestorOf(w)) && w->isVisibleTo(this) && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) && w != this) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return true;
}

void nuiDialog::keyPressEvent(QKeyEvent* pEvent) {
  // Keys that no widget inside the dialog took.
  if (pEvent->key() == Qt::Key_Escape && (mpCancel || mpOk) && pEvent->modifiers() == Qt::NoModifier) {
    // A message with "Ok" alone is answered as "Ok" would answer it.
    Answer(!mpCancel);
    return;
  }
  if ((pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) && mpOk &&
      (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    Answer(true);
    return;
  }
  QWidget::keyPressEvent(pEvent);
}

void nuiDialog::paintEvent(QPaintEvent*) {
  // A light shade over the window behind.
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 70));
}
