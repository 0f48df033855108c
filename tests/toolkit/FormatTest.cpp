/*
 * Checks PrintFormatted against printf-style conversions, that reals keep a full stop under the
 * de_DE.UTF-8 locale, and that the application console writes UTF-8 text to standard error.
 */
#include "nglConsole.h"
#include "nglString.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(Format, ConversionsTable) {
  const QString cafe = QString::fromUtf8("Café");
  // %ls and %s both take a QString here, while %u, %d, %f and %.8f keep printf's widths, padding
  // and precision.
  EXPECT_EQ(PrintFormatted("Dropped file: %ls\n", cafe), QString::fromUtf8("Dropped file: Café\n"));
  EXPECT_EQ(PrintFormatted("Could not create kit. %s", QString("x")), "Could not create kit. x");
  EXPECT_EQ(PrintFormatted("[HTTPd] Server Started on port %u\n", 3131u), "[HTTPd] Server Started on port 3131\n");
  EXPECT_EQ(PrintFormatted("failed: %d\n", -65537), "failed: -65537\n");
  EXPECT_EQ(PrintFormatted("Pad%d", 0), "Pad0");
  EXPECT_EQ(PrintFormatted("<BPM>%f</BPM>", 120.0), "<BPM>120.000000</BPM>");
  EXPECT_EQ(PrintFormatted("%.8f", 259.9), "259.90000000");
  EXPECT_EQ(PrintFormatted("100%% %s", "done"), "100% done");
  EXPECT_EQ(PrintFormatted("%5d|%-3d|%03u", 42, 7, 5u), "   42|7  |005");
  EXPECT_EQ(PrintFormatted("no args"), "no args");
  // The second %s has no argument and prints as empty text.
  EXPECT_EQ(PrintFormatted("%s and %s", "one"), "one and ");  // a missing argument prints nothing
}

TEST(Format, RealsIgnoreTheLocale) {
  const std::string old = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  const QString s = PrintFormatted("%f", 120.0);
  // The old locale is restored before the check, so a failing check does not leave the locale
  // changed for later tests.
  std::setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(s, "120.000000");
}

TEST(Console, WritesUtf8LinesToStandardError) {
  testing::internal::CaptureStderr();
  nglKernel::AppConsole().Print("User Preferences: %ls\n", QString::fromUtf8("/home/é"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "User Preferences: /home/\xC3\xA9\n");
}
