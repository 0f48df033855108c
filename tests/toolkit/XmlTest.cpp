/*
 * Builds one small nuiXML tree and compares its text byte for byte with LF and CRLF line ends and
 * under a decimal-comma locale, checks a childless root on its own line, and has Python's
 * ElementTree read the values back.
 */
#include "nuiXML.h"

#include "QbTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

// A small tree that exercises nesting, ordering, escaping and every value kind.
QByteArray BuildDocument(const char* eol) {
  nuiXML doc("Root");
  doc.PutAttribute("Volume", 1.0);
  doc.PutAttribute("BPM", 95.5);
  doc.PutAttribute("Name", "R&B \"x\" <y> Bob's");
  doc.PutAttribute("Bypass", 0);
  // A node made with a parent attaches itself to it; "Empty" has none and is attached afterwards.
  auto* t = new nuiXMLNode("Trigger", &doc);
  t->PutAttribute("b", -3);
  t->PutAttribute("Z", 128u);
  t->PutAttribute("a", QString::fromUtf8("Café"));
  auto* g = new nuiXMLNode("Gen", t);
  g->PutAttribute("Path", "");
  doc.AttachChild(new nuiXMLNode("Empty"));
  return doc.DocumentText(eol);
}

// Attributes come out sorted by byte value, so "BPM" precedes "Bypass" and "Z" precedes "a". Reals
// get eight decimals, the five XML special characters are escaped, and childless nodes close
// themselves.
const char* kExpected =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    " <Root BPM=\"95.50000000\" Bypass=\"0\" Name=\"R&amp;B &quot;x&quot; &lt;y&gt; Bob&apos;s\" "
    "Volume=\"1.00000000\">\n"
    "   <Trigger Z=\"128\" a=\"Caf\xC3\xA9\" b=\"-3\">\n"
    "     <Gen Path=\"\"/>\n"
    "  </Trigger>\n"
    "   <Empty/>\n"
    "</Root>\n";

// Puts '\r' before every '\n', the header line's included, to match what DocumentText("\r\n")
// writes.
std::string WithCrLf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

TEST(Xml, TextFormByteForByteWithBothLineEnds) {
  EXPECT_EQ(BuildDocument("\n").toStdString(), kExpected);
  EXPECT_EQ(BuildDocument("\r\n").toStdString(), WithCrLf(kExpected));
}

TEST(Xml, RealsKeepAFullStopUnderADecimalCommaLocale) {
  const std::string old = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 locale missing";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Proves the locale took effect, so the comparison below tests something.
  EXPECT_STREQ(probe, "1,5");  // the locale really is in force
  const QByteArray text = BuildDocument("\n");
  // Restored before comparing, so a failure does not leave later tests under this locale.
  std::setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(text.toStdString(), kExpected);
}

TEST(Xml, EmptyRootClosesOnItsOwnLine) {
  nuiXML doc("dir");
  doc.PutAttribute("name", "/");
  EXPECT_EQ(doc.DocumentText("\n").toStdString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n <dir name=\"/\"/>\n");
}

TEST(Xml, ARealParserReadsTheValuesBack) {
  qbtest::TempDir dir;
  qbtest::WriteFile(dir / "doc.xml", BuildDocument("\r\n").toStdString());
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "r = ET.parse(sys.argv[1]).getroot()\n"
      "t = r.find('Trigger')\n"
      "print(r.get('Name')); print(r.get('BPM')); print(t.get('a')); print(t.find('Gen').get('Path') == '')\n";
  qbtest::WriteFile(dir / "read.py", script);
  int status = -1;
  const std::string out =
      qbtest::Run("python3 " + qbtest::Quote(dir / "read.py") + " " + qbtest::Quote(dir / "doc.xml"), &status);
  // A nonzero status means the parser rejected the file or the script failed.
  EXPECT_EQ(status, 0);
  // The parser gives the escaped characters back as written and the BPM text unchanged.
  EXPECT_EQ(out, "R&B \"x\" <y> Bob's\n95.50000000\nCaf\xC3\xA9\nTrue\n");
}
