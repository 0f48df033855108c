#pragma once
// Texts typed in the tempo field: the number the tempo grammar reads from each (the kit's own tests,
// in the C locale and under a decimal comma), and the tempo the kit then gets, kept between 60 and
// 259.9 (the view's tests, and through the window).
#include <limits>

namespace qbtest {

struct TempoCase {
  const char* typed;  // UTF-8
  double read;        // what the grammar reads: 0 where no number begins the text
  double bpm;         // what the kit gets
};

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

inline constexpr TempoCase kTempoCases[] = {
    // No number at the start: no sign but "-", no space, no leading ".", no hexadecimal.
    {"", 0, 60},
    {"abc", 0, 60},
    {" 120", 0, 60},
    {"+120", 0, 60},
    {"-", 0, 60},
    {"-.5", 0, 60},
    {"--1", 0, 60},
    {".5e3", 0, 60},
    {"0x10", 0, 60},
    {"\u0663", 0, 60},  // an Arabic-Indic digit three
    // The number ends where the grammar does.
    {"150x", 150, 150},
    {"180.", 180, 180},
    {"99.5.3", 99.5, 99.5},
    {"1,5", 1, 60},
    {"1.e2", 1, 60},
    {"1e", 1, 60},
    {"1e+2", 1, 60},
    {"12e-", 12, 60},
    {"7e-1x", 0.7, 60},
    // Exponents.
    {"1e2", 100, 100},
    {"1E2", 100, 100},
    {"2.5e2", 250, 250},
    {"5e-1", 0.5, 60},
    {"259.9e0", 259.9, 259.9},
    {"1e-400", 0, 60},
    {"1e309", kInfinity, 259.9},
    {"1e400", kInfinity, 259.9},
    {"-1e400", -kInfinity, 60},
    // The range.
    {"-5", -5, 60},
    {"59.9", 59.9, 60},
    {"60", 60, 60},
    {"120.0", 120, 120},
    {"259.9", 259.9, 259.9},
    {"259.95", 259.95, 259.9},
    {"300", 300, 259.9},
};

}  // namespace qbtest
