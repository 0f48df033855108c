// Draws the interface's 17 pictures into the folder given as the only argument.
// Run at build time; the results are compiled into the program as Qt resources.
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTextOption>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// Set once in main before any picture is drawn; Save joins every file name onto it, so no drawing
// function may run before it is set.
QString gOut;
// Only Save clears it. Drawing carries on after a failed write, so every unwritable file gets
// reported, and main's exit status reflects them all.
bool gOk = true;

// "Arial" is resolved by fontconfig (Liberation Sans on Debian).
QFont Arial(int pixels, bool bold = false) {
  // The size is set in pixels rather than points, so text scales with the fixed pixel sizes of the
  // canvases below.
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// The format follows the name: names ending in ".jpg" are written as JPEG at quality 92, all
// others as PNG with the default (-1) setting. A failed write prints the path and clears gOk but
// does not stop the run.
void Save(const QImage& image, const char* name) {
  const QString path = gOut + QLatin1Char('/') + QLatin1String(name);
  const bool jpeg = path.endsWith(QLatin1String(".jpg"));
  if (!image.save(path, jpeg ? "JPG" : "PNG", jpeg ? 92 : -1)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    gOk = false;
  }
}

// A transparent, premultiplied ARGB image keeps the rounded corners of tabs, buttons and frames
// see-through in the PNGs. Background builds its own opaque image instead, since it is saved as
// JPEG.
QImage Canvas(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// The painter lives only for this call, so painting on the image has ended by the time the caller
// saves it.
void Paint(QImage& image, const std::function<void(QPainter&)>& draw) {
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  draw(p);
}

// Text made of runs, each bold or not, drawn from a baseline.
struct Run {
  QString text;
  bool bold;
};

// Each run is measured in its own weight and the advances are summed. For "Create" bold plus "
// kit" regular, that is the bold width of "Create" plus the regular width of " kit". The gap
// between words comes from the leading space in the second run.
int RunsWidth(const std::initializer_list<Run>& runs, int pixels) {
  int w = 0;
  for (const Run& r : runs) w += QFontMetrics(Arial(pixels, r.bold)).horizontalAdvance(r.text);
  return w;
}

// x is the left edge and baseline is the text's baseline, not its top. After each run, x moves on
// by that run's advance, so the runs sit end to end.
void DrawRuns(QPainter& p, int x, int baseline, const std::initializer_list<Run>& runs, int pixels,
              const QColor& colour) {
  p.setPen(colour);
  for (const Run& r : runs) {
    const QFont f = Arial(pixels, r.bold);
    p.setFont(f);
    p.drawText(x, baseline, r.text);
    x += QFontMetrics(f).horizontalAdvance(r.text);
  }
}

void DrawRunsCentred(QPainter& p, const QRect& box, const std::initializer_list<Run>& runs, int pixels,
                     const QColor& colour, int shiftX = 0) {
  const QFontMetrics m(Arial(pixels));
  // Integer division rounds down. For a 169-wide box and runs 60 wide: x = 0 + (169 - 60) / 2 =
  // 54, plus shiftX.
  const int x = box.left() + (box.width() - RunsWidth(runs, pixels)) / 2 + shiftX;
  // This places the middle of the ascent-to-descent band at the box's middle. With a 42-tall box,
  // ascent 14 and descent 3: baseline = (42 + 14 - 3) / 2 = 26. The metrics are always regular
  // weight, even when the runs are bold.
  const int baseline = box.top() + (box.height() + m.ascent() - m.descent()) / 2;
  DrawRuns(p, x, baseline, runs, pixels, colour);
}

// ---------------------------------------------------------------------------------------------
// Background: dark striped banner with both logos, grey area below.

void DrawMakerLogo(QPainter& p, QPointF c) {
  // A ring with a small waveform inside, and the maker's name beside it.
  p.setPen(QPen(QColor(230, 230, 230), 3));
  p.setBrush(QColor(40, 40, 44));
  // The ring has a radius of 26 around c.
  p.drawEllipse(c, 26, 26);
  QPainterPath wave;
  wave.moveTo(c.x() - 16, c.y());
  const double heights[] = {4, 10, 16, 8, 14, 6, 12, 3};
  // Eight vertical bars, 4 px apart, from c.x()-14 to c.x()+14. Each bar is symmetric about the
  // centre line, with its half-height taken from the table.
  for (int i = 0; i < 8; ++i) {
    const double x = c.x() - 14 + i * 4;
    wave.moveTo(x, c.y() - heights[i]);
    wave.lineTo(x, c.y() + heights[i]);
  }
  p.setPen(QPen(QColor(120, 200, 255), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(wave);
  p.setPen(QColor(235, 235, 235));
  p.setFont(Arial(15, true));
  // The text starts 36 px right of the centre, 10 px past the ring's edge. The baselines at -2 and
  // +14 stack the name above the subtitle.
  p.drawText(QPointF(c.x() + 36, c.y() - 2), QStringLiteral("SONDERVIK"));
  p.setPen(QColor(160, 160, 165));
  p.setFont(Arial(11));
  p.drawText(QPointF(c.x() + 36, c.y() + 14), QStringLiteral("music tools"));
}

void DrawProgramLogo(QPainter& p, int right, int centreY) {
  // A quill over a box, then the program's name.
  const QFont f = Arial(34, true);
  const QFontMetrics m(f);
  const QString name = QStringLiteral("Quillbox");
  // The name is measured so that its right end lands exactly on `right`, and the icon is then
  // placed to the left of the text's start.
  const int textW = m.horizontalAdvance(name);
  const int x = right - textW;
  // The gradient spans roughly the glyph band of 34 px text whose baseline sits at centreY+12.
  // Used as the pen's brush, it fills the letters from white down to blue.
  QLinearGradient g(0, centreY - 20, 0, centreY + 14);
  g.setColorAt(0, QColor(255, 255, 255));
  g.setColorAt(1, QColor(170, 200, 230));
  p.setFont(f);
  p.setPen(QPen(QBrush(g), 1));
  p.drawText(x, centreY + 12, name);

  const QPointF b(x - 34, centreY + 4);
  p.setPen(QPen(QColor(235, 235, 235), 2));
  p.setBrush(QColor(70, 110, 150));
  // The box is 28 by 20, with its reference point b 14 px in from its left edge and 6 px below its
  // top.
  p.drawRoundedRect(QRectF(b.x() - 14, b.y() - 6, 28, 20), 3, 3);
  QPainterPath quill;
  quill.moveTo(b.x() - 4, b.y() + 2);
  // Two cubics run out to the tip at b+(20,-30) and back to the start, enclosing a leaf shape that
  // is filled white.
  quill.cubicTo(b.x() + 4, b.y() - 18, b.x() + 14, b.y() - 26, b.x() + 20, b.y() - 30);
  quill.cubicTo(b.x() + 12, b.y() - 14, b.x() + 6, b.y() - 6, b.x() - 4, b.y() + 2);
  p.setBrush(QColor(250, 250, 250));
  p.setPen(QPen(QColor(200, 200, 200), 1));
  p.drawPath(quill);
}

void Background() {
  QImage image(800, 600, QImage::Format_RGB32);
  Paint(image, [](QPainter& p) {
    // Grey area, darker at the top, lighter towards the bottom.
    QLinearGradient grey(0, 96, 0, 600);
    grey.setColorAt(0, QColor(150, 152, 156));
    grey.setColorAt(1, QColor(222, 224, 227));
    // The grey area fills everything below the 96 px banner, from y 96 to 600, which is 504 px.
    p.fillRect(0, 96, 800, 504, grey);

    // The banner with light diagonal stripes.
    QLinearGradient dark(0, 0, 0, 96);
    dark.setColorAt(0, QColor(42, 44, 48));
    dark.setColorAt(1, QColor(18, 19, 21));
    p.fillRect(0, 0, 800, 96, dark);
    p.save();
    // The clip keeps the stripes inside the banner. Each stripe runs from x at the bottom to x+96
    // at the top. Starting at -120 and ending past 800 covers both corners.
    p.setClipRect(0, 0, 800, 96);
    p.setPen(QPen(QColor(255, 255, 255, 14), 9));
    for (int x = -120; x < 820; x += 22) p.drawLine(x, 96, x + 96, 0);
    p.restore();
    // This is a 2 px rule on rows 94 and 95, along the banner's lower edge.
    p.fillRect(0, 94, 800, 2, QColor(90, 92, 96));

    // Both logos are centred at y 48, half the banner's height. The program logo ends at x 776, 24
    // px from the right edge.
    DrawMakerLogo(p, QPointF(48, 48));
    DrawProgramLogo(p, 776, 48);
  });
  Save(image, "quillbox_bg.jpg");
}

// ---------------------------------------------------------------------------------------------
// Tabs: rounded top corners, white caption.

void Tab(int w, const std::initializer_list<Run>& caption, const char* up, const char* down) {
  // Pass 0 writes the `up` image and pass 1 the `down` one. Each outline has 7 px quadratic top
  // corners and an open, square bottom at y 26.
  for (int pressed = 0; pressed < 2; ++pressed) {
    QImage image = Canvas(w, 26);
    Paint(image, [&](QPainter& p) {
      QPainterPath shape;
      shape.moveTo(0, 26);
      shape.lineTo(0, 7);
      shape.quadTo(0, 0, 7, 0);
      shape.lineTo(w - 7, 0);
      shape.quadTo(w, 0, w, 7);
      shape.lineTo(w, 26);
      shape.closeSubpath();
      QLinearGradient g(0, 0, 0, 26);
      if (pressed) {
        g.setColorAt(0, QColor(96, 98, 102));
        g.setColorAt(1, QColor(72, 74, 78));
      } else {
        g.setColorAt(0, QColor(30, 30, 30));
        g.setColorAt(1, QColor(0, 0, 0));
      }
      p.setPen(QPen(QColor(pressed ? 130 : 70, pressed ? 132 : 70, pressed ? 136 : 70), 1));
      p.setBrush(g);
      // The half-pixel shift puts the 1 px outline on pixel centres, so it renders sharp instead
      // of blurred over two rows.
      p.drawPath(shape.translated(0.5, 0.5));
      DrawRunsCentred(p, QRect(0, 1, w, 25), caption, 12, Qt::white);
    });
    Save(image, pressed ? down : up);
  }
}

// ---------------------------------------------------------------------------------------------
// Folder frames: a coloured band, a heading and a white box for the folder's label.

void Zone(const QColor& colour, const char* first, const char* rest, const char* name) {
  QImage image = Canvas(761, 100);
  Paint(image, [&](QPainter& p) {
    QLinearGradient g(0, 0, 0, 100);
    g.setColorAt(0, colour.lighter(112));
    g.setColorAt(1, colour.darker(115));
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(g);
    // The frame is offset by half a pixel for a sharp 1 px border. The white label box below sits
    // inside it at (8.5, 37.5), 578 wide.
    p.drawRoundedRect(QRectF(0.5, 0.5, 760, 99), 8, 8);
    DrawRuns(p, 12, 27, {{QString::fromUtf8(first), true}, {QString::fromUtf8(rest), false}}, 15,
             Qt::white);
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(8.5, 37.5, 578, 40), 4, 4);
  });
  Save(image, name);
}

// ---------------------------------------------------------------------------------------------
// Rounded push buttons.

void RoundedButton(QPainter& p, int w, int h, const QColor& colour) {
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, colour.lighter(125));
  g.setColorAt(0.5, colour);
  g.setColorAt(1, colour.darker(120));
  p.setPen(QPen(colour.darker(170), 1));
  p.setBrush(g);
  // After the three-stop fill, a second rect inset by 1 px with radius 8, in translucent white,
  // draws a highlight inside the border. The caller's painter is left with that pen and no brush.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 9, 9);
  p.setPen(QPen(QColor(255, 255, 255, 60), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 8, 8);
}

void Browse() {
  for (int pressed = 0; pressed < 2; ++pressed) {
    QImage image = Canvas(169, 42);
    Paint(image, [&](QPainter& p) {
      RoundedButton(p, 169, 42, pressed ? QColor(112, 114, 118) : QColor(168, 170, 174));
      DrawRunsCentred(p, QRect(0, 0, 169, 42), {{QStringLiteral("Browse"), true}}, 15,
                      pressed ? QColor(240, 240, 240) : QColor(30, 30, 30));
    });
    Save(image, pressed ? "browse_dwn.png" : "browse_up.png");
  }
}

void Generate() {
  for (int pressed = 0; pressed < 2; ++pressed) {
    QImage image = Canvas(166, 40);
    Paint(image, [&](QPainter& p) {
      RoundedButton(p, 166, 40, pressed ? QColor(40, 110, 40) : QColor(70, 170, 60));
      DrawRunsCentred(p, QRect(0, 0, 166, 40),
                      {{QStringLiteral("Generate"), true}, {QStringLiteral(" Sondervik kit"), false}}, 13,
                      Qt::white);
    });
    Save(image, pressed ? "gen_dwn.png" : "gen_up.png");
  }
}

void Clear() {
  for (int pressed = 0; pressed < 2; ++pressed) {
    QImage image = Canvas(166, 40);
    Paint(image, [&](QPainter& p) {
      RoundedButton(p, 166, 40, pressed ? QColor(130, 30, 30) : QColor(200, 55, 50));
      const std::initializer_list<Run> caption = {{QStringLiteral("Clear all"), false}};
      const int textW = RunsWidth(caption, 14);
      // The icon and text are centred as one group. The group runs from iconX-8 to iconX+16+textW,
      // so its width is textW+24. For textW 56: (166-80)/2 + 8 = 51, the circle spans 43..59, and
      // the text spans 67..123, leaving 43 px on each side.
      const int iconX = (166 - textW - 24) / 2 + 8;
      // Circled cross.
      p.setPen(QPen(Qt::white, 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(iconX, 20), 8, 8);
      // The cross arms reach ±4 px from the circle's centre at y 20, inside its radius of 8.
      p.drawLine(QPointF(iconX - 4, 16), QPointF(iconX + 4, 24));
      p.drawLine(QPointF(iconX + 4, 16), QPointF(iconX - 4, 24));
      DrawRuns(p, iconX + 16, 25, caption, 14, Qt::white);
    });
    Save(image, pressed ? "clear_dwn.png" : "clear_up.png");
  }
}

// ---------------------------------------------------------------------------------------------
// Create panel frames.

void DropZone() {
  QImage image = Canvas(335, 354);
  Paint(image, [](QPainter& p) {
    QLinearGradient g(0, 0, 0, 354);
    g.setColorAt(0, QColor(70, 72, 76));
    g.setColorAt(1, QColor(50, 52, 56));
    p.setPen(QPen(QColor(30, 30, 32), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 334, 353), 8, 8);
    DrawRuns(p, 12, 26, {{QStringLiteral("Drag"), true}, {QStringLiteral(" zone"), false}}, 15, Qt::white);
  });
  Save(image, "drop_zone.png");
}

void Pad() {
  QImage image = Canvas(76, 76);
  Paint(image, [](QPainter& p) {
    // Opaque core; the outer 4 pixels fade to transparent.
    for (int i = 0; i < 4; ++i) {
      // Four nested rects, each inset 1 px more, with alpha 60, 110, 160 and 210. Because they
      // overlap, the outermost ring shows only the first layer while inner rings pile up the
      // layers. The pen stays NoPen for the core drawn afterwards.
      const int alpha = 60 + 50 * i;
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(14, 14, 16, alpha));
      p.drawRoundedRect(QRectF(i, i, 76 - 2 * i, 76 - 2 * i), 6, 6);
    }
    QLinearGradient g(0, 4, 0, 72);
    g.setColorAt(0, QColor(28, 28, 32));
    g.setColorAt(1, QColor(8, 8, 10));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(4, 4, 68, 68), 4, 4);
  });
  Save(image, "pad.png");
}

void InfoZone() {
  QImage image = Canvas(414, 397);
  Paint(image, [](QPainter& p) {
    QLinearGradient g(0, 0, 0, 397);
    g.setColorAt(0, QColor(200, 202, 206));
    g.setColorAt(1, QColor(176, 178, 182));
    p.setPen(QPen(QColor(120, 122, 126), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 413, 396), 8, 8);
    DrawRuns(p, 12, 24, {{QStringLiteral("Information"), true}}, 15, QColor(30, 30, 30));

    // White boxes around the fields (the fields stand inside them), labels right-aligned before them.
    const QColor ink(40, 40, 40);
    auto box = [&](const QRect& r) {
      p.setPen(QPen(QColor(130, 132, 136), 1));
      p.setBrush(Qt::white);
      // The frame sits just outside the field rect. QRect(88,34,310,18) becomes (85.5, 31.5) with
      // size 314 by 22, at half-pixel positions for sharp lines.
      p.drawRect(QRectF(r).adjusted(-2.5, -2.5, 1.5, 1.5));
    };
    auto label = [&](const QString& text, int right, int top) {
      p.setFont(Arial(12, true));
      p.setPen(ink);
      // The text is right-aligned in 0..right within an 18 px row starting at `top`. That centres
      // it on single-line fields and lines it up with the first row of taller ones.
      p.drawText(QRect(0, top, right, 18), Qt::AlignRight | Qt::AlignVCenter, text);
    };
    box(QRect(88, 34, 310, 18));
    label(QStringLiteral("Name"), 80, 34);
    box(QRect(88, 60, 310, 64));
    label(QStringLiteral("Description"), 80, 60);
    box(QRect(88, 138, 186, 18));
    label(QStringLiteral("Author"), 80, 138);
    box(QRect(342, 138, 48, 18));
    // "tempo" sits 6 px above its box, with the small "BPM" right-aligned under it at y 147. Both
    // end at 336, six px left of the tempo box.
    label(QStringLiteral("tempo"), 336, 132);
    p.setFont(Arial(8));
    p.drawText(QRect(0, 147, 336, 12), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("BPM"));
    box(QRect(88, 166, 310, 96));
    label(QStringLiteral("Biography"), 80, 166);
    box(QRect(88, 276, 310, 18));
    label(QStringLiteral("Website"), 80, 276);
    label(QStringLiteral("Image"), 80, 300);
    p.setPen(QPen(QColor(130, 132, 136), 1, Qt::DashLine));
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawRect(QRectF(83.5, 299.5, 92, 90));

    p.setPen(ink);
    p.setFont(Arial(11));
    QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
    // The text wraps at word boundaries inside the 216 px width of the rects below.
    wrap.setWrapMode(QTextOption::WordWrap);
    p.drawText(QRectF(186, 304, 216, 60),
               QStringLiteral("Drag your own kit icon, if you don't have one, Sondervik will use the "
                              "default image."),
               wrap);
    p.setPen(QColor(90, 90, 90));
    p.setFont(Arial(10));
    p.drawText(QRectF(186, 364, 216, 16), QStringLiteral("182x178 PNG file, 72dpi"), wrap);
  });
  Save(image, "info_zone.png");
}

void Kit() {
  QImage image = Canvas(182, 167);
  Paint(image, [](QPainter& p) {
    p.fillRect(0, 0, 182, 167, QColor(34, 36, 40));
    p.save();
    p.setClipRect(0, 0, 182, 167);
    p.setPen(QPen(QColor(255, 255, 255, 18), 7));
    // These are the same diagonal stripes as the banner, clipped to the picture and spaced 16 px
    // apart.
    for (int x = -180; x < 200; x += 16) p.drawLine(x, 167, x + 167, 0);
    p.restore();

    // A white star-shaped badge.
    const QPointF c(91, 72);
    QPainterPath star;
    const int points = 16;
    // The star has 32 vertices, alternating between radius 60 and 50, with angles stepping by
    // π/16. The start at -π/2 puts the first point straight above the centre, at (91, 12). The
    // lowest point, at y 132, clears the "KIT" caption box, which starts at 134.
    for (int i = 0; i < 2 * points; ++i) {
      const double r = (i % 2) ? 50 : 60;
      const double a = M_PI * i / points - M_PI / 2;
      const QPointF q(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
      if (i == 0)
        star.moveTo(q);
      else
        star.lineTo(q);
    }
    star.closeSubpath();
    p.setPen(QPen(QColor(200, 200, 200), 1));
    p.setBrush(Qt::white);
    p.drawPath(star);

    // A small box icon.
    p.setPen(QPen(QColor(40, 42, 46), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The front face is 38 by 30. The top is a parallelogram shifted 10 px right and 14 px up, and
    // the two lines after it close the right side.
    QPolygonF front({QPointF(72, 68), QPointF(110, 68), QPointF(110, 98), QPointF(72, 98)});
    p.drawPolygon(front);
    QPolygonF top({QPointF(72, 68), QPointF(82, 54), QPointF(120, 54), QPointF(110, 68)});
    p.drawPolygon(top);
    p.drawLine(QPointF(120, 54), QPointF(120, 84));
    p.drawLine(QPointF(120, 84), QPointF(110, 98));

    p.setFont(Arial(22, true));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 134, 182, 30), Qt::AlignCenter, QStringLiteral("KIT"));
  });
  Save(image, "kit.png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // Drawing text needs a GUI application; no display is needed for it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  gOut = QString::fromLocal8Bit(argv[1]);
  // mkpath also succeeds when the folder already exists, so reruns can overwrite earlier pictures.
  if (!QDir().mkpath(gOut)) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }

  // Each call draws and saves its pictures independently, so their order only decides which
  // failures are reported first.
  Background();
  Tab(179, {{QStringLiteral("Share kits and samples"), false}}, "share_tab_up.png", "share_tab_dwn.png");
  Tab(176, {{QStringLiteral("Create"), true}, {QStringLiteral(" kit"), false}}, "create_tab_up.png",
      "create_tab_dwn.png");
  Zone(QColor(84, 104, 140), "Shared", " directory", "share_zone.png");
  Zone(QColor(70, 140, 80), "Upload", " directory", "upload_zone.png");
  Browse();
  DropZone();
  Pad();
  InfoZone();
  Kit();
  Generate();
  Clear();
  return gOk ? 0 : 1;
}
