/*
 * Turns a printf-style format and a typed argument list into a QString, walking the format once
 * and copying the literal runs between directives. For each directive it parses flags, width,
 * precision and length modifiers, consumes the next argument and pads the converted piece to the
 * width. Reals go through std::to_chars, so their text never depends on a locale.
 */
#include "nglString.h"

#include <charconv>
#include <cmath>

std::string FormatFixed(double value, int decimals) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // When to_chars reports an error, the text falls back to "nan", "-inf" or "inf", chosen by the
  // value.
  if (r.ec != std::errc()) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  return std::string(buf, r.ptr);
}

namespace ngl_detail {

static QString Pad(QString s, int width, bool left, QChar fill) {
  // Width is a minimum, and longer text is never cut here.
  if (width <= s.size()) return s;
  const QString padding(width - s.size(), fill);
  return left ? s + padding : padding + s;
}

QString Format(const char* format, const FormatArg* args, std::size_t count) {
  QString out;
  std::size_t next = 0;
  const char* p = format;
  const char* literal = p;
  // Literal text is held as a pointer range and converted from UTF-8 only when a directive or the
  // end of the format closes it.
  auto flushLiteral = [&](const char* end) {
    if (end > literal) out += QString::fromUtf8(literal, int(end - literal));
  };
  while (*p) {
    if (*p != '%') { ++p; continue; }
    flushLiteral(p);
    const char* directive = p++;
    // "%%" emits one "%" and starts the next literal after it.
    if (*p == '%') { out += QLatin1Char('%'); literal = ++p; continue; }
    bool left = false, zero = false;
    while (*p == '-' || *p == '0' || *p == '+' || *p == ' ' || *p == '#') {
      if (*p == '-') left = true;
      if (*p == '0') zero = true;
      ++p;
    }
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
    }
    while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j' || *p == 'L' || *p == 'q') ++p;
    const char conv = *p;
    // A format ending inside a directive keeps that directive's text as a literal, which is
    // flushed after the loop.
    if (!conv) { literal = directive; break; }
    ++p;
    literal = p;
    // Each conversion takes the next argument in order. Once the list runs out, a is null and the
    // piece falls back to empty text or zero.
    const FormatArg* a = next < count ? &args[next++] : nullptr;
    QString piece;
    // Zero fill applies only to numbers, and "-" overrides it.
    const QChar fill = (zero && !left) ? QLatin1Char('0') : QLatin1Char(' ');
    switch (conv) {
      case 's':
        if (a && a->kind == FormatArg::Text) piece = a->text;
        if (precision >= 0) piece.truncate(precision);
        out += Pad(piece, width, left, QLatin1Char(' '));
        break;
      case 'c':
        if (a) piece = QChar(char16_t(a->kind == FormatArg::Unsigned ? a->u : a->s));
        out += Pad(piece, width, left, QLatin1Char(' '));
        break;
      case 'd': case 'i': case 'u': case 'x': case 'X': {
        const int base = (conv == 'x' || conv == 'X') ? 16 : 10;
        if (a && a->kind == FormatArg::Signed) {
          // A negative signed value under %u or %x shows its 64-bit pattern: -1 with %x gives
          // "ffffffffffffffff".
          piece = (conv == 'u' || base == 16) ? QString::number((unsigned long long)a->s, base)
                                              : QString::number(a->s, base);
        } else if (a && a->kind == FormatArg::Unsigned) {
          piece = QString::number(a->u, base);
        } else if (a && a->kind == FormatArg::Real) {
          // A real under an integer conversion is truncated toward zero, so 2.9 gives "2".
          piece = QString::number((long long)a->d, base);
        } else {
          piece = QStringLiteral("0");
        }
        if (conv == 'X') piece = piece.toUpper();
        out += Pad(piece, width, left, fill);
        break;
      }
      case 'f': case 'F': case 'g': case 'e': {
        double v = 0;
        if (a) v = a->kind == FormatArg::Real ? a->d
                   : a->kind == FormatArg::Signed ? double(a->s) : double(a->u);
        // Every real conversion, g and e included, is written fixed-point, with six decimals by
        // default.
        piece = QString::fromStdString(FormatFixed(v, precision < 0 ? 6 : precision));
        out += Pad(piece, width, left, fill);
        break;
      }
      default:
        // An unknown conversion is copied through as written, and its argument is still consumed.
        out += QString::fromUtf8(directive, int(p - directive));
        break;
    }
  }
  flushLiteral(p);
  return out;
}

}  // namespace ngl_detail
