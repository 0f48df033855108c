#pragma once
// Text of the program is QString (UTF-16). PrintFormatted gives printf-style formatting over it
// with the conversions the program uses; both "%ls" and "%s" take text, so the program's
// formats read the same whichever of the two they use.
#include <QString>
#include <cstdint>
#include <string>
#include <type_traits>

using nglString = QString;

namespace ngl_detail {

// One formatted argument: text, a signed or unsigned integer, or a real.
struct FormatArg {
  enum Kind { Text, Signed, Unsigned, Real } kind;
  QString text;
  long long s = 0;
  unsigned long long u = 0;
  double d = 0;

  FormatArg(const QString& t) : kind(Text), text(t) {}
  FormatArg(const char* t) : kind(Text), text(QString::fromUtf8(t)) {}
  FormatArg(const std::string& t) : kind(Text), text(QString::fromStdString(t)) {}
  FormatArg(const char16_t* t) : kind(Text), text(QString::fromUtf16(t)) {}
  FormatArg(const wchar_t* t) : kind(Text), text(QString::fromWCharArray(t)) {}
  FormatArg(double v) : kind(Real), d(v) {}
  FormatArg(float v) : kind(Real), d(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind(Signed), s(v) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  FormatArg(T v) : kind(Unsigned), u(v) {}
};

QString Format(const char* format, const FormatArg* args, std::size_t count);

}  // namespace ngl_detail

// Supports %% %s %ls %d %i %u %x %f %.Nf %c; flags, width and length modifiers are read and the
// length modifiers ignored. Reals are always written with a full stop, whatever the locale.
template <class... A>
QString PrintFormatted(const char* format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return ngl_detail::Format(format, nullptr, 0);
  } else {
    const ngl_detail::FormatArg list[] = {ngl_detail::FormatArg(args)...};
    return ngl_detail::Format(format, list, sizeof...(A));
  }
}

// Fixed-point text of a real with a full stop as separator, independent of the C and Qt locales.
std::string FormatFixed(double value, int decimals);
