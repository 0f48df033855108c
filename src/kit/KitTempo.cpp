#include "KitBuilder.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace qb {

double ParseTempo(const nglString& text) {
  const int n = int(text.size());
  auto digit = [&](int i) { return i < n && text[i].unicode() >= '0' && text[i].unicode() <= '9'; };
  std::string number;
  int i = 0;
  if (i < n && text[i] == QLatin1Char('-')) number += char(text[i++].unicode());
  if (!digit(i)) return 0.0;
  while (digit(i)) number += char(text[i++].unicode());
  // A "." or an exponent mark counts only with digits after it; otherwise the number ends before.
  if (i < n && text[i] == QLatin1Char('.') && digit(i + 1)) {
    number += '.';
    ++i;
    while (digit(i)) number += char(text[i++].unicode());
  }
  if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
    const int sign = i + 1 < n && text[i + 1] == QLatin1Char('-') ? 1 : 0;
    if (digit(i + 1 + sign)) {
      number += 'e';
      if (sign) number += '-';
      i += 1 + sign;
      while (digit(i)) number += char(text[i++].unicode());
    }
  }
  // The C locale's decimal point whatever the user's; an overflow gives an infinity, which the
  // tempo's upper bound then takes.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return ::strtod_l(number.c_str(), nullptr, cLocale);
}

}  // namespace qb
