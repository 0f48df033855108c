// The kit builder against real readers: python3's zipfile and xml.etree (tests/kit/kit_reader.py),
// unzip, and a byte-for-byte VoiceManager fixture.
#include "KitBuilder.h"

#include "KitMessageTexts.h"
#include "QbTestSupport.h"
#include "SmallDisk.h"
#include "TempoCases.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qbtest::ArchiveNotCreated;
using qbtest::FileNotCreated;
using qbtest::FileNotCreatedAndOpened;
using qbtest::FileNotOpened;
using qbtest::FolderNotCreated;
using qbtest::KitNotCreated;
using qbtest::kNameRefused;
using qbtest::kTooLarge;
using qbtest::PrivateMounts;
using qbtest::Quote;
using qbtest::ReadFile;
using qbtest::SmallDisk;
using qbtest::TempDir;
using qbtest::WriteFile;

std::string SourceDir() {
  if (const char* s = std::getenv("QB_SOURCE_DIR")) return s;
  const std::string here = __FILE__;  // <source>/tests/kit/KitBuilderTest.cpp
  return here.substr(0, here.rfind("/tests/kit/"));
}

std::string Std(const QString& s) { return s.toStdString(); }

std::string Sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// A few kilobytes of 16-bit PCM: a tone with some noise, so entries really deflate.
std::string AudioLike(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 300.0);
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const double t = double(i / 2) / 44100.0;
    const int v = int(8000.0 * std::sin(2 * 3.14159265 * (110.0 + seed) * t) + noise(rng));
    out[i] = char(v & 0xFF);
    out[i + 1] = char((v >> 8) & 0xFF);
  }
  return out;
}

std::string Noise(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(bytes, '\0');
  for (auto& c : out) c = char(rng());
  return out;
}

// What a folder holds, names sorted, one per line.
std::string Listing(const std::string& dir) { return qbtest::Run("ls -A " + Quote(dir) + " 2>&1"); }

bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

struct Entry {
  std::string name;  // raw bytes
  QJsonObject info;
};

struct KitArchive {
  bool ok = false;
  std::string error;
  QString comment;
  QJsonArray zip64;  // ZIP64 records found; the kit format has none
  qint64 size = 0, cdOffset = 0;
  std::vector<Entry> entries;
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& e : entries) n.push_back(e.name);
    return n;
  }
};

// The system's interpreter where there is one: a version manager's shim costs half a second a call.
std::string Python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// The archive as python's zipfile sees it.
KitArchive ReadKit(const std::string& archive) {
  KitArchive kit;
  int status = 0;
  const std::string out =
      qbtest::Run(Python() + " " + Quote(SourceDir() + "/tests/kit/kit_reader.py") + " " + Quote(archive) + " 2>&1",
          &status);
  if (status != 0) {
    kit.error = out;
    return kit;
  }
  const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  kit.ok = doc["testzip"].isNull();
  kit.comment = doc["comment"].toString();
  kit.zip64 = doc["zip64"].toArray();
  kit.size = qint64(doc["size"].toDouble());
  kit.cdOffset = qint64(doc["cd_offset"].toDouble());
  for (const auto& v : doc["entries"].toArray()) {
    const QJsonObject o = v.toObject();
    kit.entries.push_back({QByteArray::fromHex(o["name"].toString().toLatin1()).toStdString(), o});
  }
  return kit;
}

// A fresh temporary folder (named by TEMP) and Shared folder.
struct KitFolders {
  KitFolders() : temp(root / "temp"), shared(root / "shared") {
    ::mkdir(temp.c_str(), 0755);
    ::mkdir(shared.c_str(), 0755);
    ::setenv("TEMP", temp.c_str(), 1);
  }

  std::string Sample(const std::string& relative, const std::string& bytes) {
    const std::string path = root / relative;
    qbtest::Run("mkdir -p " + Quote(path.substr(0, path.rfind('/'))));
    WriteFile(path, bytes);
    return path;
  }

  TempDir root;
  std::string temp;
  std::string shared;
};

class KitTest : public ::testing::Test, protected KitFolders {};

// Switches the C locale for one scope.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : mOk(std::setlocale(LC_ALL, name) != nullptr) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return mOk; }

 private:
  bool mOk;
};

// The fixed sentences of the kit's messages, word for word as the user reads them: every other
// test takes them from the program's own header.
TEST(KitMessages, FixedSentencesAreWordForWord) {
  EXPECT_STREQ(qb::kDiskSpaceSentence,
               "Please verify that you have enough disk space and the permissions to write to the Quillbox "
               "Shared directory.");
  EXPECT_STREQ(qb::kPermissionsSentence,
               "Please verify that you have the necessary permissions to access to this file.");
  EXPECT_STREQ(qb::kNameLeavesFolder,
               "Could not create kit. A kit name cannot begin with \"/\", and none of its parts between \"/\" "
               "can be \".\" or \"..\". Please choose another kit name.");
  EXPECT_STREQ(qb::kKitTooLarge,
               "Could not create kit. A kit archive cannot be larger than 4 GB. Please use fewer or shorter "
               "samples.");
  EXPECT_EQ(qbtest::SampleNameRefused("/a/ctl\x01.wav"),
            "Could not create kit. The name of the sample \"/a/ctl\x01.wav\" holds a character that a kit cannot "
            "hold: names in a kit can only use Latin-1 characters (the letters of Western European languages, "
            "digits and signs), and no control characters. Please rename the file.");
  EXPECT_STREQ(qb::kKitNameRefused,
               "Could not create kit. The kit name holds a character that a kit cannot hold: names in a kit can "
               "only use Latin-1 characters (the letters of Western European languages, digits and signs), and "
               "no control characters. Please choose another kit name.");
  EXPECT_EQ(qbtest::SameEntryName("/a/kick.wav", "/b/kick.wav"),
            "Could not create kit. The samples \"/a/kick.wav\" and \"/b/kick.wav\" would have the same name in "
            "the kit. Please rename one of them.");
}

TEST(KitSanitize, ReplacesTheFiveCharactersOnly) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"Rock & Roll", u"Rock and Roll"},
      {u"Rock&Roll", u"RockandRoll"},
      {u"5 > 3 < 4", u"5 more 3 less 4"},
      {u"\"Hi\"", u"'Hi'"},
      {u"C:\\x", u"C:x"},
      {u"&&", u"andand"},
      {u"&amp;", u"andamp;"},
      {u"<<>>", u"lesslessmoremore"},
      {u"\\\\\\", u""},
      {u"", u""},
      {u"it's a/b: 100% \t\r\nok", u"it's a/b: 100% \t\r\nok"},
      {u"Café \u4E2D \U0001F600", u"Café \u4E2D \U0001F600"},
      {u"a<&>\"\\b", u"alessandmore'b"},
  };
  for (const auto& c : cases) {
    QString text = QString::fromUtf16(c.in);
    qb::KitBuilder::SanitizeText(text);
    EXPECT_EQ(text, QString::fromUtf16(c.out)) << Std(QString::fromUtf16(c.in));
    const QString once = text;
    qb::KitBuilder::SanitizeText(text);
    EXPECT_EQ(text, once) << "a second run changed " << Std(once);
  }
}

// A record given only its folder and name makes a kit of its starting values: the tempo 120, empty
// texts, no picture, sixteen empty pads. SetSample fills pads 1 to 16 by index 0 to 15 and ignores
// any other index; an empty path empties the pad again.
TEST_F(KitTest, RecordStartsEmptyAndTakesSamplesByPadIndex) {
  const std::string one = Sample("one.wav", "1"), sixteen = Sample("sixteen.wav", "16"), x = Sample("x.wav", "x");
  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.mName = "Funk";
  kit.SetSample(0, nglPath(QString::fromStdString(x)));
  kit.SetSample(0, nglPath());
  kit.SetSample(1, nglPath(QString::fromStdString(one)));
  kit.SetSample(15, nglPath(QString::fromStdString(sixteen)));
  kit.SetSample(-1, nglPath(QString::fromStdString(x)));
  kit.SetSample(16, nglPath(QString::fromStdString(x)));
  ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
  const KitArchive zip = ReadKit(shared + "/Funk.zvkz");
  ASSERT_TRUE(zip.ok) << zip.error;
  EXPECT_EQ(zip.Names(), (std::vector<std::string>{"Funk/Funk.zvk", "Funk/Funk.info", "Funk/one.wav",
                                                    "Funk/sixteen.wav"}));
  QStringList texts;
  for (const auto& c : zip.entries[1].info["xml"].toObject()["children"].toArray())
    texts << c.toObject()["tag"].toString() + "=" + c.toObject()["text"].toString();
  EXPECT_EQ(texts, (QStringList{"Name=Funk", "Desc=", "BPM=120.000000", "Author=", "Bio=", "Website="}));
  const QJsonArray triggers = zip.entries[0].info["xml"].toObject()["children"].toArray();
  ASSERT_EQ(triggers.size(), qb::KitBuilder::kPadCount);
  for (int i = 0; i < qb::KitBuilder::kPadCount; ++i) {
    const QJsonObject generator = triggers[i].toObject()["children"].toArray()[0].toObject();
    EXPECT_EQ(generator["attrib"].toObject()["SamplePath"].toString(),
              i == 1 ? "one.wav" : i == 15 ? "sixteen.wav" : "")
        << i;
  }
}

TEST_F(KitTest, ArchiveHoldsEntriesInOrderWithFixedDates) {
  const std::string kick = AudioLike(64 * 1024, 1), snare = AudioLike(40000, 2),
                    hat = AudioLike(3000, 3), picture = "\xFF\xD8\xFF\xE0 a JPEG, not a PNG";
  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.mName = "Rock & Roll";
  kit.mDescription = "Line one\nit's \"two\"";
  kit.mAuthor = "A <b>";
  kit.mWebsite = "http://x.example/?a=1&b=2";
  kit.mBPM = 99.5;
  kit.mImagePath = nglPath(QString::fromStdString(Sample("pic.jpg", picture)));
  kit.SetSample(1, nglPath(QString::fromStdString(Sample("a/kick.wav", kick))));
  kit.SetSample(4, nglPath(QString::fromStdString(Sample("b/snare.wav", snare))));
  kit.SetSample(6, nglPath(QString::fromStdString(root / "a/kick.wav")));  // same file twice
  kit.SetSample(8, nglPath(QString::fromStdString(Sample("c/hat.wav", hat))));
  kit.SetSample(10, nglPath(QString::fromStdString(Sample("gone.wav", "x"))));
  ::unlink((root / "gone.wav").c_str());  // removed after it was dropped
  kit.SetSample(11, nglPath(QString::fromStdString(Sample("empty.wav", ""))));

  ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
  EXPECT_TRUE(kit.GetErrorText().isEmpty());
  EXPECT_EQ(kit.mName, "Rock and Roll");
  EXPECT_EQ(kit.mAuthor, "A lessbmore");
  const std::string archive = shared + "/Rock and Roll.zvkz";
  EXPECT_EQ(Std(kit.GetKitPath().WidePath()), archive);
  EXPECT_EQ(ReadFile(temp + "/Rock and Roll.png"), picture);

  const KitArchive zip = ReadKit(archive);
  ASSERT_TRUE(zip.ok) << zip.error;
  EXPECT_EQ(zip.comment, "Sondervik Kit 1.0");
  EXPECT_TRUE(zip.zip64.isEmpty());
  const std::string d = "Rock and Roll/";
  EXPECT_EQ(zip.Names(), (std::vector<std::string>{d + "Rock and Roll.zvk", d + "Rock and Roll.info",
                                                    d + "kick.wav", d + "snare.wav", d + "kick.wav",
                                                    d + "hat.wav", d + "empty.wav",
                                                    d + "Rock and Roll.png"}));
  const std::string data[] = {ReadFile(temp + "/Rock and Roll.zvk"),
                              ReadFile(temp + "/Rock and Roll.info"),
                              kick, snare, kick, hat, "", picture};
  for (std::size_t i = 0; i < zip.entries.size(); ++i) {
    const QJsonObject& e = zip.entries[i].info;
    SCOPED_TRACE(zip.entries[i].name);
    EXPECT_EQ(e["sha256"].toString().toStdString(), Sha256(data[i]));
    EXPECT_EQ(e["file_size"].toInt(), int(data[i].size()));
    EXPECT_EQ(e["date_time"].toArray(), (QJsonArray{1980, 1, 0, 0, 0, 0}));
    EXPECT_EQ(e["local_date"].toInt(), 0x0020);
    EXPECT_EQ(e["local_time"].toInt(), 0);
    EXPECT_EQ(e["compress_type"].toInt(), 8);
    EXPECT_EQ(e["flag_bits"].toInt() & 0x0801, 0) << "no UTF-8 flag, no encryption";
    // zlib marks an entry that looks like text with the internal "text" bit; the rest stays zero.
    EXPECT_EQ(e["internal_attr"].toInt() & ~1, 0);
    EXPECT_EQ(e["external_attr"].toInt(), 0);
    EXPECT_EQ(e["extra_len"].toInt(), 0);
    EXPECT_EQ(e["local_extra_len"].toInt(), 0);
    EXPECT_EQ(e["comment"].toString(), "");
  }

  // Both XML entries through a real parser.
  const QJsonObject desc = zip.entries[1].info["xml"].toObject();
  EXPECT_EQ(desc["tag"].toString(), "KitDescription");
  QStringList texts;
  for (const auto& c : desc["children"].toArray())
    texts << c.toObject()["tag"].toString() + "=" + c.toObject()["text"].toString();
  EXPECT_EQ(texts, (QStringList{"Name=Rock and Roll", "Desc=Line one\nit's 'two'", "BPM=99.500000",
                                "Author=A lessbmore", "Bio=",
                                "Website=http://x.example/?a=1andb=2"}));
  const QJsonObject vm = zip.entries[0].info["xml"].toObject();
  EXPECT_EQ(vm["attrib"].toObject()["BPM"].toString(), "99.50000000");
  const QJsonArray triggers = vm["children"].toArray();
  ASSERT_EQ(triggers.size(), 16);
  const char* expected[16] = {"", "kick.wav", "", "", "snare.wav", "", "kick.wav", "", "hat.wav", "",
                              "gone.wav", "empty.wav", "", "", "", ""};
  for (int i = 0; i < 16; ++i) {
    const QJsonObject gen = triggers[i].toObject()["children"].toArray()[0].toObject();
    EXPECT_EQ(gen["attrib"].toObject()["SamplePath"].toString(), expected[i]) << "pad " << i + 1;
  }

  int status = 0;
  const std::string unzip = qbtest::Run("unzip -tq " + Quote(archive) + " 2>&1", &status);
  EXPECT_EQ(status, 0) << unzip;
}

// A paste can bring control characters into the fields: the KitDescription file keeps tabs and line
// breaks and drops what no XML reader takes, so the phone can still read it.
TEST_F(KitTest, DescriptionFileHoldsOnlyWhatXmlCarries) {
  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.mName = "Funk";
  kit.mDescription = QString::fromUtf16(u"a\u0001b\tc\r\nd\u000Be\uFFFFf\U0001F600");
  kit.mAuthor = QString::fromUtf16(u"x\u001Fy");
  kit.mBio = QString(QChar(0xD800)) + "z";
  kit.mWebsite = QString::fromUtf16(u"w\u0008");
  ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
  const KitArchive zip = ReadKit(shared + "/Funk.zvkz");
  ASSERT_TRUE(zip.ok) << zip.error;
  QStringList texts;
  for (const auto& c : zip.entries[1].info["xml"].toObject()["children"].toArray())
    texts << c.toObject()["tag"].toString() + "=" + c.toObject()["text"].toString();
  // The XML reader itself turns the carriage return and line feed into one line feed.
  EXPECT_EQ(texts, (QStringList{"Name=Funk", QString::fromUtf16(u"Desc=ab\tc\ndef\U0001F600"), "BPM=120.000000",
                                "Author=xy", "Bio=z", "Website=w"}));
}

TEST_F(KitTest, VoiceManagerMatchesTheFixtureByteForByte) {
  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.SetSample(0, nglPath("C:/Music/kick.wav"));
  ASSERT_TRUE(kit.WriteVoiceManager(nglPath(QString::fromStdString(temp + "/x.zvk"))));
  EXPECT_EQ(ReadFile(temp + "/x.zvk"), ReadFile(SourceDir() + "/tests/kit/fixtures/kick-pad1.zvk"));
  EXPECT_TRUE(kit.GetErrorText().isEmpty());
}

TEST_F(KitTest, VoiceManagerEscapesSampleNamesAndFailsInAMissingFolder) {
  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.SetSample(0, nglPath("/m/R&B kick.wav"));
  kit.SetSample(1, nglPath("/m/Bob's.wav"));
  kit.SetSample(2, nglPath(u"/m/Café <1>.wav"));
  kit.SetSample(3, nglPath("/m/R&B kick.wav"));
  const std::string path = temp + "/e.zvk";
  ASSERT_TRUE(kit.WriteVoiceManager(nglPath(QString::fromStdString(path))));
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("SamplePath=\"R&amp;B kick.wav\""), std::string::npos);
  EXPECT_NE(text.find("SamplePath=\"Bob&apos;s.wav\""), std::string::npos);
  EXPECT_NE(text.find("SamplePath=\"Caf\xC3\xA9 &lt;1&gt;.wav\""), std::string::npos);

  int status = 0;
  const std::string parsed = qbtest::Run(
      Python() + " -c 'import sys,xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); "
      "print(\"|\".join(t[0].get(\"SamplePath\") for t in r))' " + Quote(path), &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(parsed, "R&B kick.wav|Bob's.wav|Caf\xC3\xA9 <1>.wav|R&B kick.wav||||||||||||\n");

  const std::string missing = root / "no/such/folder/v.zvk";
  EXPECT_FALSE(kit.WriteVoiceManager(nglPath(QString::fromStdString(missing))));
  EXPECT_EQ(Std(kit.GetErrorText()), qbtest::VoiceManagerNotCreated(missing));
  EXPECT_FALSE(Exists(root / "no"));
}

TEST_F(KitTest, TempoUsesAFullStopUnderADecimalCommaLocale) {
  ScopedLocale german("de_DE.UTF-8");
  ASSERT_TRUE(german.ok()) << "de_DE.UTF-8 is not generated on this machine";
  char probe[32];
  std::snprintf(probe, sizeof probe, "%f", 120.0);
  ASSERT_STREQ(probe, "120,000000") << "the locale does not use a decimal comma";

  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.mName = "Funk";
  ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
  EXPECT_EQ(ReadFile(temp + "/Funk.info"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KitDescription>\n<Name>Funk</Name>\n"
            "<Desc></Desc>\n<BPM>120.000000</BPM>\n<Author></Author>\n<Bio></Bio>\n"
            "<Website></Website>\n</KitDescription>\n");
  EXPECT_NE(ReadFile(temp + "/Funk.zvk").find(" BPM=\"120.00000000\" "), std::string::npos);

  qb::KitBuilder slow(nglPath(QString::fromStdString(shared)));
  slow.mName = "Slow";
  slow.mBPM = 95.5;
  ASSERT_TRUE(slow.Generate()) << Std(slow.GetErrorText());
  EXPECT_NE(ReadFile(temp + "/Slow.info").find("<BPM>95.500000</BPM>"), std::string::npos);
  EXPECT_NE(ReadFile(temp + "/Slow.zvk").find(" BPM=\"95.50000000\" "), std::string::npos);
}

TEST_F(KitTest, DestinationWithMissingParentsIsCreated) {
  const std::string destination = root / "deep/er/Shared";
  qb::KitBuilder kit(nglPath(QString::fromStdString(destination)));
  kit.mName = "Funk";
  ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
  EXPECT_EQ(Std(kit.GetKitPath().WidePath()), destination + "/Funk.zvkz");
  EXPECT_TRUE(ReadKit(destination + "/Funk.zvkz").ok);
}

TEST_F(KitTest, EntryNamesKeepOneBytePerUnitAndTheArchiveNameIsUtf8) {
  const std::string kick = Sample("kick.wav", AudioLike(2000, 4));
  const struct {
    const char16_t* name;
    const char* entryStem;    // bytes inside the archive; none when the name is refused
    const char* archiveName;  // UTF-8 on disk
  } cases[] = {
      {u"Café", "Caf\xE9", "Caf\xC3\xA9.zvkz"},
      // Written decomposed (e and a combining accent): taken in its composed form everywhere.
      {u"Cafe\u0301", "Caf\xE9", "Caf\xC3\xA9.zvkz"},
      // A backslash between the letter and its accent goes with the sanitising: the two then meet.
      {u"Cafe\\\u0301", "Caf\xE9", "Caf\xC3\xA9.zvkz"},
      {u"\u00FF\u00A0", "\xFF\xA0", "\xC3\xBF\xC2\xA0.zvkz"},
      // Characters an entry name cannot hold as they are, or that no XML reader keeps as they are.
      {u"A\u0100B", nullptr, nullptr},
      {u"\U0001F941Kit", nullptr, nullptr},
      {u"Tab\tKit", nullptr, nullptr},
      {u"Del\u007F", nullptr, nullptr},
      {u"C1\u0085", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
    qbtest::Run("rm -rf " + Quote(temp) + "/* " + Quote(shared) + "/*");
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = QString::fromUtf16(c.name);
    kit.SetSample(0, nglPath(QString::fromStdString(kick)));
    if (!c.entryStem) {
      EXPECT_FALSE(kit.Generate());
      EXPECT_EQ(Std(kit.GetErrorText()), qbtest::kKitNameRefused);
      EXPECT_EQ(Listing(shared) + Listing(temp), "");
      continue;
    }
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
    const std::string archive = shared + "/" + c.archiveName;
    EXPECT_EQ(kit.GetKitPath().WidePath(), QString::fromStdString(archive));
    ASSERT_TRUE(IsDir(shared) && Exists(archive)) << archive;
    const KitArchive zip = ReadKit(archive);
    ASSERT_TRUE(zip.ok) << zip.error;
    const std::string stem = c.entryStem;
    EXPECT_EQ(zip.Names(), (std::vector<std::string>{stem + "/" + stem + ".zvk",
                                                      stem + "/" + stem + ".info",
                                                      stem + "/kick.wav"}));
  }
  // A U+0000 is a control character like the others, whatever it would do to the files' names.
  qbtest::Run("rm -rf " + Quote(temp) + "/* " + Quote(shared) + "/*");
  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.mName = QStringLiteral("Fu") + QChar(0) + QStringLiteral("nk");
  kit.SetSample(0, nglPath(QString::fromStdString(kick)));
  EXPECT_FALSE(kit.Generate());
  EXPECT_EQ(Std(kit.GetErrorText()), qbtest::kKitNameRefused);
  EXPECT_EQ(Listing(shared) + Listing(temp), "");
}

// Two different files under one entry name would leave one of them out on every ZIP reader: such a
// kit is refused before anything is written. The same file on several pads packs the same bytes.
TEST_F(KitTest, TwoSamplesUnderOneEntryNameAreRefused) {
  const std::string earlier = "an earlier kit";
  enum Refusal { None, SameName, FirstNameRefused };
  const struct {
    const char* what;
    const char* first;   // file of pad 2
    // file of pad 5; "=" for a link to the first, "" for the first itself, "-" before a name for a
    // file deleted after its drop (the VoiceManager file still names it)
    const char* second;
    Refusal refusal;
  } cases[] = {
      {"two folders", "a/kick.wav", "b/kick.wav", SameName},
      {"two folders, the second file gone", "a/kick.wav", "-b/kick.wav", SameName},
      // The phone's file system ignores letter case and Unicode normalization.
      {"case pair from two folders", "a/Kick.wav", "b/kick.wav", SameName},
      {"case pair in one folder", "Hat.wav", "HAT.wav", SameName},
      {"Latin-1 case pair", "\xC3\x89.wav", "\xC3\xA9.wav", SameName},
      {"composed beside decomposed", "\xC3\xA9.wav", "e\xCC\x81.wav", SameName},
      {"a deleted case twin", "-Kick.wav", "kick.wav", SameName},
      // Form C turns a Kelvin sign into a K; an accent with no composed letter stays a mark of its own.
      {"a Kelvin sign beside its letter", "\xE2\x84\xAA" "ick.wav", "kick.wav", SameName},
      {"an accent with no composed letter", "q\xCC\x81.wav", "q.wav", FirstNameRefused},
      {"Latin-1 whose upper case is not", "\xC5\xB8.wav", "\xC3\xBF.wav", FirstNameRefused},
      {"Cyrillic", "\xD0\xB1.wav", "b.wav", FirstNameRefused},
      {"an emoji", "\xF0\x9F\xA5\x81" "drum.wav", "drum.wav", FirstNameRefused},
      {"a control character", "ctl\x01.wav", "ctl.wav", FirstNameRefused},
      {"a tab", "a\tb.wav", "ab.wav", FirstNameRefused},
      {"the same file", "kick.wav", "", None},
      {"a link to the same file", "kick.wav", "=", None},
      {"names that differ", "caf\xC3\xA9.wav", "cafe.wav", None},
  };
  int seed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qbtest::Run("rm -rf " + Quote(temp) + "/* " + Quote(shared) + "/* " + Quote(root / "s"));
    WriteFile(shared + "/Funk.zvkz", earlier);
    const bool firstGone = *c.first == '-';
    const std::string first = Sample("s/" + std::string(c.first + (firstGone ? 1 : 0)), AudioLike(2000, ++seed));
    std::string second = first;
    if (std::string(c.second) == "=") {
      second = root / "s/link.wav";
      ASSERT_EQ(::symlink(first.c_str(), second.c_str()), 0);
    } else if (*c.second == '-') {
      second = Sample("s/" + std::string(c.second + 1), AudioLike(2000, ++seed));
      ::unlink(second.c_str());
    } else if (*c.second) {
      second = Sample("s/" + std::string(c.second), AudioLike(2000, ++seed));
    }
    if (firstGone) ::unlink(first.c_str());
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = "Funk";
    kit.SetSample(1, nglPath(QString::fromStdString(first)));
    kit.SetSample(4, nglPath(QString::fromStdString(second)));
    if (c.refusal != None) {
      EXPECT_FALSE(kit.Generate());
      EXPECT_EQ(Std(kit.GetErrorText()),
                c.refusal == SameName ? qbtest::SameEntryName(first, second) : qbtest::SampleNameRefused(first));
      EXPECT_EQ(Listing(temp), "");
      EXPECT_EQ(Listing(shared), "Funk.zvkz\n");
      EXPECT_EQ(ReadFile(shared + "/Funk.zvkz"), earlier);
      continue;
    }
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
    const KitArchive zip = ReadKit(shared + "/Funk.zvkz");
    ASSERT_TRUE(zip.ok) << zip.error;
    ASSERT_EQ(zip.entries.size(), 4u);
    EXPECT_EQ(zip.entries[2].info["sha256"].toString().toStdString(), Sha256(ReadFile(first)));
    EXPECT_EQ(zip.entries[3].info["sha256"].toString().toStdString(), Sha256(ReadFile(second)));
  }
}

// Without TEMP the intermediate files go to a folder of the user's own, never to fixed names in the
// shared temporary folder, where another user's files or links could stand in the way.
TEST_F(KitTest, WithoutTempTheFilesGoToAFolderOfTheUsersOwn) {
  const std::string systemTemp = root / "systmp";  // stands for /tmp: open to all, sticky
  ::mkdir(systemTemp.c_str(), 0755);
  ::chmod(systemTemp.c_str(), 01777);
  ::chmod(root.path().c_str(), 0755);
  ::chmod(shared.c_str(), 0777);
  const std::string kick = Sample("kick.wav", AudioLike(2000, 21));
  const char* runtimeBefore = std::getenv("XDG_RUNTIME_DIR");
  struct Restore {
    std::string runtime;
    bool had;
    ~Restore() {
      ::unsetenv("TMPDIR");
      if (had) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
  } restore{runtimeBefore ? runtimeBefore : "", runtimeBefore != nullptr};
  ::unsetenv("TEMP");
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", systemTemp.c_str(), 1);
  auto generate = [&](std::string* error = nullptr) {
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = "Funk";
    kit.SetSample(0, nglPath(QString::fromStdString(kick)));
    const bool ok = kit.Generate();
    if (error) *error = Std(kit.GetErrorText());
    return ok;
  };
  const std::string own = systemTemp + "/quillbox-" + std::to_string(::geteuid());
  std::string error;
  ASSERT_TRUE(generate(&error)) << error;
  struct stat st;
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Listing(own), "Funk.info\nFunk.zvk\n");
  EXPECT_EQ(Listing(systemTemp), "quillbox-" + std::to_string(::geteuid()) + "\n");
  // Opened up by its owner meanwhile: closed again before use.
  ::chmod(own.c_str(), 0777);
  ASSERT_TRUE(generate(&error)) << error;
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The runtime folder, when it is the user's own.
  const std::string runtime = root / "runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_TRUE(generate(&error)) << error;
  EXPECT_EQ(Listing(runtime + "/quillbox"), "Funk.info\nFunk.zvk\n");
  ::unsetenv("XDG_RUNTIME_DIR");

  const uid_t other = 65534;
  // A folder or a link that someone else put at the name of one's own folder is never used.
  const std::string victim = Sample("victim/keep.txt", "precious");
  const struct {
    const char* what;
    bool needsRoot;
    std::function<void()> plant;
  } plants[] = {
      {"folder of another user", true, [&] { ::mkdir(own.c_str(), 0777); ::chown(own.c_str(), other, other); }},
      {"link to a folder", false, [&] { ::symlink((root / "victim").c_str(), own.c_str()); }},
  };
  for (const auto& p : plants) {
    if (p.needsRoot && ::geteuid() != 0) continue;
    SCOPED_TRACE(p.what);
    qbtest::Run("rm -rf " + Quote(own) + " " + Quote(shared) + "/*");
    p.plant();
    EXPECT_FALSE(generate(&error));
    EXPECT_EQ(error, FileNotCreated(own + "/Funk.info"));
    EXPECT_EQ(Listing(root / "victim"), "keep.txt\n");
    EXPECT_EQ(Listing(shared), "");
  }

  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";

  // One's own folder was open to all for a while, and another user put his own files at the names
  // of the intermediate files, open to all as well, and kept them open: they are left as they
  // were, and the kit holds what this Generate wrote.
  qbtest::Run("rm -rf " + Quote(own) + " " + Quote(shared) + "/*");
  ::mkdir(own.c_str(), 0700);
  ::chmod(own.c_str(), 0777);
  std::vector<int> theirFiles;
  for (const char* name : {"Funk.info", "Funk.zvk"}) {
    const std::string path = own + "/" + name;
    WriteFile(path, "their bytes");
    ASSERT_EQ(::chown(path.c_str(), other, other), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    theirFiles.push_back(::open(path.c_str(), O_RDONLY));
    ASSERT_GE(theirFiles.back(), 0);
  }
  ASSERT_TRUE(generate(&error)) << error;
  for (const int fd : theirFiles) {
    char bytes[64] = {};
    EXPECT_EQ(::pread(fd, bytes, sizeof bytes, 0), ssize_t(11));
    EXPECT_STREQ(bytes, "their bytes");
    ::close(fd);
  }
  for (const char* name : {"Funk.info", "Funk.zvk"}) {
    ASSERT_EQ(::lstat((own + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  const KitArchive zip = ReadKit(shared + "/Funk.zvkz");
  ASSERT_TRUE(zip.ok) << zip.error;
  ASSERT_EQ(zip.entries.size(), 3u);
  EXPECT_EQ(zip.entries[0].info["sha256"].toString().toStdString(), Sha256(ReadFile(own + "/Funk.zvk")));
  EXPECT_EQ(zip.entries[1].info["sha256"].toString().toStdString(), Sha256(ReadFile(own + "/Funk.info")));
  EXPECT_NE(ReadFile(own + "/Funk.info").find("<Name>Funk</Name>"), std::string::npos);

  // A sub-folder that someone else made in it meanwhile is not used for a kit name that leads there.
  ::mkdir((own + "/a").c_str(), 0777);
  ASSERT_EQ(::chown((own + "/a").c_str(), other, other), 0);
  {
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = "a/Funk";
    EXPECT_FALSE(kit.Generate());
    EXPECT_EQ(Std(kit.GetErrorText()), FileNotCreated(own + "/a/Funk.info"));
    EXPECT_EQ(Listing(own + "/a"), "");
  }
  // Nor one of one's own inside it: the other user can rename it and put his own in its place.
  ::mkdir((own + "/a/b").c_str(), 0700);
  ASSERT_EQ(::chown((own + "/a/b").c_str(), ::geteuid(), ::getegid()), 0);
  {
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = "a/b/Funk";
    EXPECT_FALSE(kit.Generate());
    EXPECT_EQ(Std(kit.GetErrorText()), FileNotCreated(own + "/a/b/Funk.info"));
    EXPECT_EQ(Listing(own + "/a/b"), "");
  }
  qbtest::Run("rm -rf " + Quote(own) + " " + Quote(shared) + "/*");

  // A second user generates a kit of the same name: his files go to his own folder.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setgroups(0, nullptr);
    if (::setresgid(other, other, other) != 0 || ::setresuid(other, other, other) != 0) ::_exit(2);
    std::string childError;
    const bool ok = generate(&childError);
    if (!ok) std::fprintf(stderr, "second user: %s\n", childError.c_str());
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string theirs = systemTemp + "/quillbox-" + std::to_string(other);
  ASSERT_EQ(::lstat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other);
  EXPECT_EQ(Listing(theirs), "Funk.info\nFunk.zvk\n");
}

// The hidden part file's name is cut by bytes, never inside a character, so a long name of
// characters of two bytes each still gives a kit.
TEST_F(KitTest, LongNamesOfWideCharactersAreWritten) {
  const std::string kick = Sample("kick.wav", AudioLike(2000, 22));
  const QString e = QString::fromUtf8("\xC3\xA9");
  for (const QString& name : {e.repeated(120), QStringLiteral("a") + e.repeated(120)}) {
    SCOPED_TRACE(name.size());
    qbtest::Run("rm -rf " + Quote(shared) + "/*");
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = name;
    kit.SetSample(0, nglPath(QString::fromStdString(kick)));
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
    const std::string archive = name.toStdString() + ".zvkz";
    EXPECT_EQ(Listing(shared), archive + "\n");
    const KitArchive zip = ReadKit(shared + "/" + archive);
    EXPECT_TRUE(zip.ok) << zip.error;
  }
}

// A part file left by a killed run (unchanged for more than two minutes), of this kit or another,
// goes with the next Generate in its folder; a fresh one may be a running Generate's and stays, as
// do names that are not a part file's.
TEST_F(KitTest, StalePartFilesOfTheKitAreRemoved) {
  const std::string kick = Sample("kick.wav", AudioLike(2000, 23));
  const std::string longName = "a" + QString::fromUtf8("\xC3\xA9").repeated(120).toStdString();
  // The part's name keeps 240 bytes of "<name>.zvkz", cut before the character that byte 240 is in.
  const std::string longStem = (longName + ".zvkz").substr(0, 239);
  for (const std::string& name : {std::string("Funk"), longName}) {
    SCOPED_TRACE(name.size());
    const std::string stem = name == longName ? longStem : name + ".zvkz";
    qbtest::Run("rm -rf " + Quote(shared) + "/* " + Quote(shared) + "/.[!.]*");
    auto part = [&](const std::string& partName, int ageSeconds) {
      const std::string path = shared + "/" + partName;
      WriteFile(path, "PK half a kit");
      const timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    part("." + stem + ".k1ll3d00.part", 180);
    part("." + stem + ".runn1ng0.part", 60);
    part(".Other.zvkz.k1ll3d00.part", 180);
    part("." + stem + ".k1ll3d0.part", 180);  // not a name a part file gets
    part(".Other.wav.k1ll3d00.part", 180);     // nor this
    part(".Other.wav.Ab12Cd.part", 180);       // an upload's, not the kit builder's
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = QString::fromStdString(name);
    kit.SetSample(0, nglPath(QString::fromStdString(kick)));
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
    std::vector<std::string> left = {"." + stem + ".k1ll3d0.part", "." + stem + ".runn1ng0.part",
                                     ".Other.wav.k1ll3d00.part", ".Other.wav.Ab12Cd.part", name + ".zvkz"};
    std::sort(left.begin(), left.end());
    std::string expected;
    for (const std::string& n : left) expected += n + "\n";
    EXPECT_EQ(qbtest::Run("ls -A " + Quote(shared) + " | LC_ALL=C sort"), expected);
  }
}

// Entries of a kit whose name is empty stand at the archive's root: a leading "/" would unpack from
// the phone's root folder.
TEST_F(KitTest, NameEmptyAfterSanitisingIsNotRefused) {
  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.mName = "\\\\";
  kit.SetSample(3, nglPath(QString::fromStdString(Sample("kick.wav", "abc"))));
  ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
  EXPECT_TRUE(kit.mName.isEmpty());
  EXPECT_TRUE(Exists(temp + "/.info") && Exists(temp + "/.zvk"));
  EXPECT_EQ(Std(kit.GetKitPath().WidePath()), shared + "/.zvkz");
  const KitArchive zip = ReadKit(shared + "/.zvkz");
  ASSERT_TRUE(zip.ok) << zip.error;
  EXPECT_EQ(zip.Names(), (std::vector<std::string>{".zvk", ".info", "kick.wav"}));
}

TEST_F(KitTest, SecondKitOfTheSameNameReplacesFilesAndPacksNoStalePicture) {
  const std::string kick = Sample("kick.wav", AudioLike(5000, 5));
  {
    qb::KitBuilder first(nglPath(QString::fromStdString(shared)));
    first.mName = "Funk";
    first.mDescription = QString(2000, QLatin1Char('d'));
    first.mImagePath = nglPath(QString::fromStdString(Sample("p.png", "old picture")));
    first.SetSample(0, nglPath(QString::fromStdString(kick)));
    first.SetSample(1, nglPath(QString::fromStdString(kick)));
    ASSERT_TRUE(first.Generate()) << Std(first.GetErrorText());
  }
  qb::KitBuilder second(nglPath(QString::fromStdString(shared)));
  second.mName = "Funk";
  second.SetSample(2, nglPath(QString::fromStdString(kick)));
  ASSERT_TRUE(second.Generate()) << Std(second.GetErrorText());

  EXPECT_EQ(ReadFile(temp + "/Funk.info").find("ddd"), std::string::npos) << "not truncated";
  EXPECT_EQ(ReadFile(temp + "/Funk.png"), "old picture") << "left untouched";
  const KitArchive zip = ReadKit(shared + "/Funk.zvkz");
  ASSERT_TRUE(zip.ok) << zip.error;
  EXPECT_EQ(zip.Names(),
            (std::vector<std::string>{"Funk/Funk.zvk", "Funk/Funk.info", "Funk/kick.wav"}));
  EXPECT_EQ(zip.entries[1].info["sha256"].toString().toStdString(),
            Sha256(ReadFile(temp + "/Funk.info")));
}

TEST_F(KitTest, PictureThatIsAlreadyTheCopyIsKept) {
  // The picture dropped is the copy an earlier kit of this name left in the temporary folder.
  WriteFile(temp + "/Funk.png", "earlier picture");
  qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
  kit.mName = "Funk";
  kit.mImagePath = nglPath(QString::fromStdString(temp + "/Funk.png"));
  ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
  EXPECT_EQ(ReadFile(temp + "/Funk.png"), "earlier picture");
  const KitArchive zip = ReadKit(shared + "/Funk.zvkz");
  ASSERT_TRUE(zip.ok) << zip.error;
  ASSERT_EQ(zip.entries.size(), 3u);
  EXPECT_EQ(zip.entries[2].name, "Funk/Funk.png");
  EXPECT_EQ(zip.entries[2].info["sha256"].toString().toStdString(), Sha256("earlier picture"));
}

TEST(KitFailure, EachFailingStepLeavesItsMessage) {
  struct Case {
    const char* what;
    int step;  // of generation: 1 destination, 3 description, 4 picture, 5 VoiceManager, 6 archive
    // Arranges the failure on a record named "A & B"; returns the message Generate must leave.
    std::function<std::string(KitFolders&, qb::KitBuilder&)> arrange;
  };
  const std::string kit = "A and B";
  const Case cases[] = {
      {"destination under a file", 1,
       [](KitFolders& f, qb::KitBuilder& k) {
         WriteFile(f.root / "file", "x");
         k.mDestination = nglPath(QString::fromStdString(f.root / "file/Shared"));
         return FolderNotCreated(f.root / "file/Shared");
       }},
      {"temporary folder under a file", 3,
       [&](KitFolders& f, qb::KitBuilder&) {
         WriteFile(f.root / "file", "x");
         ::setenv("TEMP", (f.root / "file/temp").c_str(), 1);
         return FileNotCreated(f.root / "file/temp/" + kit + ".info");
       }},
      {"picture that cannot be read", 4,
       [](KitFolders& f, qb::KitBuilder& k) {
         k.mImagePath = nglPath(QString::fromStdString(f.root / "gone.png"));
         return FileNotOpened(f.root / "gone.png");
       }},
      {"picture copy that cannot be created", 4,
       [&](KitFolders& f, qb::KitBuilder& k) {
         k.mImagePath = nglPath(QString::fromStdString(f.Sample("p.png", "png")));
         ::mkdir((f.temp + "/" + kit + ".png").c_str(), 0755);
         return FileNotCreatedAndOpened(f.temp + "/" + kit + ".png");
       }},
      {"VoiceManager file that cannot be created", 5,
       [&](KitFolders& f, qb::KitBuilder&) {
         ::mkdir((f.temp + "/" + kit + ".zvk").c_str(), 0755);
         return qbtest::VoiceManagerNotCreated(f.temp + "/" + kit + ".zvk");
       }},
      {"destination that cannot take the archive", 6,
       [&](KitFolders& f, qb::KitBuilder&) {
         ::mkdir((f.shared + "/" + kit + ".zvkz").c_str(), 0755);
         return ArchiveNotCreated(f.shared + "/" + kit + ".zvkz");
       }},
      {"sample that cannot be opened", 6,
       [](KitFolders& f, qb::KitBuilder& k) {
         ::mkdir((f.root / "folder.wav").c_str(), 0755);
         k.SetSample(2, nglPath(QString::fromStdString(f.root / "folder.wav")));
         return qbtest::SampleNotOpened(f.root / "folder.wav");
       }},
      {"sample whose read stops early", 6,
       [](KitFolders&, qb::KitBuilder& k) {
         // A sysfs file claims a whole page and delivers one line.
         k.SetSample(0, nglPath("/sys/kernel/mm/transparent_hugepage/enabled"));
         return KitNotCreated();
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "sample whose read stops early" &&
        !Exists("/sys/kernel/mm/transparent_hugepage/enabled"))
      continue;
    KitFolders f;
    qb::KitBuilder k(nglPath(QString::fromStdString(f.shared)));
    k.mName = "A & B";
    const std::string message = c.arrange(f, k);
    EXPECT_FALSE(k.Generate());
    EXPECT_EQ(Std(k.GetErrorText()), message);
    EXPECT_EQ(Std(k.mName), c.step == 1 ? "A & B" : kit);
    if (c.step >= 4) {
      EXPECT_TRUE(Exists(f.temp + "/" + kit + ".info"));
    }
    // No archive, and no part of one, is left behind; a folder in the way stays as it was.
    const std::string left = qbtest::Run("ls -A " + Quote(f.shared) + " 2>&1");
    EXPECT_EQ(left, c.what == std::string("destination that cannot take the archive") ? kit + ".zvkz\n" : "");
  }
}

// Whatever stands at an intermediate file's name (a link, dangling or not, a FIFO) is removed and
// the file made new: nothing is written through it, nothing waits on it, and the kit holds what
// this Generate wrote. A folder there cannot be removed and fails its step.
TEST_F(KitTest, IntermediateFilesAreMadeNewWhateverStoodAtTheirName) {
  const std::string victim = Sample("victim.txt", "precious");
  const std::string picture = Sample("p.png", "picture");
  const struct {
    const char* plant;  // name in the temporary folder
    const char* what;   // "link", "dangling", "fifo", "folder"
    std::string (*message)(const std::string&);  // what Generate reports when it cannot
  } cases[] = {
      {"Funk.info", "link", FileNotCreated},
      {"Funk.png", "link", FileNotCreatedAndOpened},
      {"Funk.zvk", "link", qbtest::VoiceManagerNotCreated},
      {"Funk.zvk", "dangling", qbtest::VoiceManagerNotCreated},
      {"Funk.info", "fifo", FileNotCreated},
      {"Funk.info", "folder", FileNotCreated},
      {"Funk.png", "folder", FileNotCreatedAndOpened},
      {"Funk.zvk", "folder", qbtest::VoiceManagerNotCreated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.plant) + " " + c.what);
    qbtest::Run("rm -rf " + Quote(temp) + "/* " + Quote(shared) + "/* " + Quote(root / "created.txt"));
    const std::string at = temp + "/" + c.plant;
    const std::string what = c.what;
    if (what == "link" || what == "dangling")
      ASSERT_EQ(::symlink((what == "dangling" ? root / "created.txt" : victim).c_str(), at.c_str()), 0);
    else if (what == "fifo")
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    else
      ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = "Funk";
    kit.mImagePath = nglPath(QString::fromStdString(picture));
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(Exists(root / "created.txt"));
    if (what == "folder") {
      EXPECT_FALSE(kit.Generate());
      EXPECT_EQ(Std(kit.GetErrorText()), c.message(at));
      EXPECT_EQ(Listing(shared), "");
      continue;
    }
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(Exists(root / "created.txt"));
    struct stat st;
    ASSERT_EQ(::lstat(at.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const KitArchive zip = ReadKit(shared + "/Funk.zvkz");
    ASSERT_TRUE(zip.ok) << zip.error;
    ASSERT_EQ(zip.entries.size(), 3u);
    EXPECT_EQ(zip.entries[0].info["sha256"].toString().toStdString(), Sha256(ReadFile(temp + "/Funk.zvk")));
    EXPECT_EQ(zip.entries[1].info["sha256"].toString().toStdString(), Sha256(ReadFile(temp + "/Funk.info")));
    EXPECT_EQ(zip.entries[2].info["sha256"].toString().toStdString(), Sha256("picture"));
  }

  // The temporary folder itself may well be a link; only the files' own names are guarded.
  qbtest::Run("rm -rf " + Quote(temp) + "/*");
  ASSERT_EQ(::symlink(temp.c_str(), (root / "temp-link").c_str()), 0);
  ::setenv("TEMP", (root / "temp-link").c_str(), 1);
  qb::KitBuilder linked(nglPath(QString::fromStdString(shared)));
  linked.mName = "Funk";
  EXPECT_TRUE(linked.Generate()) << Std(linked.GetErrorText());
  EXPECT_TRUE(Exists(temp + "/Funk.info") && Exists(temp + "/Funk.zvk"));
}

// Whatever stands at the archive's name is replaced by the new archive, never written through or
// waited on, and no part file is left beside it.
TEST_F(KitTest, ArchiveNameIsReplacedNeverWrittenThrough) {
  const std::string kick = Sample("kick.wav", AudioLike(3000, 6));
  const std::string victim = Sample("victim.txt", "precious");
  const std::string archive = shared + "/Funk.zvkz";
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"link to a file", [&] { ::symlink(victim.c_str(), archive.c_str()); }},
      {"dangling link", [&] { ::symlink((root / "created.txt").c_str(), archive.c_str()); }},
      {"link to /dev/full", [&] { ::symlink("/dev/full", archive.c_str()); }},
      {"FIFO", [&] { ::mkfifo(archive.c_str(), 0644); }},
      {"earlier archive", [&] { WriteFile(archive, "an earlier kit"); }},
      {"hard link to a file", [&] { ::link(victim.c_str(), archive.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qbtest::Run("rm -rf " + Quote(shared) + "/* " + Quote(shared) + "/.[!.]*");
    c.plant();
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = "Funk";
    kit.SetSample(0, nglPath(QString::fromStdString(kick)));
    ::alarm(20);  // a FIFO that blocked the writer would hang here
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
    ::alarm(0);
    struct stat st;
    ASSERT_EQ(::lstat(archive.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const KitArchive zip = ReadKit(archive);
    ASSERT_TRUE(zip.ok) << zip.error;
    EXPECT_EQ(zip.Names(), (std::vector<std::string>{"Funk/Funk.zvk", "Funk/Funk.info", "Funk/kick.wav"}));
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(Exists(root / "created.txt"));
    EXPECT_EQ(Listing(shared), "Funk.zvkz\n");
  }
}

// A name that would leave its folder is refused before anything is written; "/" inside a name
// still names a sub-folder, and no entry ever begins with "/" or holds "..".
TEST_F(KitTest, NamesThatLeaveTheirFolderAreRefused) {
  const std::string kick = Sample("kick.wav", AudioLike(2000, 7));
  const std::string destination = root / "out/Shared";  // missing: must not even be created
  for (const char* name : {"../x", "./x", "/x", "a/../b", "x/..", "..", ".", "a/./b", "//x", "..\\/x"}) {
    SCOPED_TRACE(name);
    qb::KitBuilder kit(nglPath(QString::fromStdString(destination)));
    kit.mName = QString::fromUtf8(name);
    kit.SetSample(0, nglPath(QString::fromStdString(kick)));
    EXPECT_FALSE(kit.Generate());
    EXPECT_EQ(Std(kit.GetErrorText()), kNameRefused);
    EXPECT_EQ(Std(kit.mName), name) << "texts are left as they were";
    EXPECT_FALSE(Exists(root / "out"));
    EXPECT_EQ(Listing(temp), "");
    EXPECT_EQ(Listing(root.path()), "kick.wav\nshared\ntemp\n");
  }

  // "a/b": the sub-folder is not created, in the temporary folder or the Shared folder.
  const std::string infoMissing = FileNotCreated(temp + "/a/b.info");
  const std::string archiveMissing = ArchiveNotCreated(shared + "/a/b.zvkz");
  const struct {
    const char* name;
    bool tempA, sharedA;
    std::string message;  // empty: generated
    std::vector<std::string> entries;
  } cases[] = {
      {"a/b", false, false, infoMissing, {}},
      {"a/b", true, false, archiveMissing, {}},
      {"a/b", true, true, "", {"a/b/b.zvk", "a/b/b.info", "a/b/kick.wav"}},
      {"..x", false, false, "", {"..x/..x.zvk", "..x/..x.info", "..x/kick.wav"}},
      {"a..b/...", true, true, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.tempA ? " temp/a" : "") + (c.sharedA ? " shared/a" : ""));
    qbtest::Run("rm -rf " + Quote(temp) + "/* " + Quote(shared) + "/* " + Quote(temp) + "/..?* " +
                Quote(shared) + "/..?*");
    const std::string sub = QString::fromUtf8(c.name).section('/', 0, 0).toStdString();
    if (c.tempA) ::mkdir((temp + "/" + sub).c_str(), 0755);
    if (c.sharedA) ::mkdir((shared + "/" + sub).c_str(), 0755);
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = QString::fromUtf8(c.name);
    kit.SetSample(0, nglPath(QString::fromStdString(kick)));
    if (!c.message.empty()) {
      EXPECT_FALSE(kit.Generate());
      EXPECT_EQ(Std(kit.GetErrorText()), c.message);
      EXPECT_EQ(qbtest::Run("find " + Quote(shared) + " -type f"), "");
      continue;
    }
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
    const std::string archive = shared + "/" + c.name + ".zvkz";
    EXPECT_EQ(Std(kit.GetKitPath().WidePath()), archive);
    const KitArchive zip = ReadKit(archive);
    ASSERT_TRUE(zip.ok) << zip.error;
    if (!c.entries.empty()) {
      EXPECT_EQ(zip.Names(), c.entries);
    }
    for (const std::string& n : zip.Names()) {
      EXPECT_NE(n[0], '/') << n;
      EXPECT_EQ(("/" + n + "/").find("/../"), std::string::npos) << n;
    }
    int status = 0;
    const std::string unzip = qbtest::Run("unzip -tq " + Quote(archive) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << unzip;
  }
}

// The archive stays within its size limit, and a kit that could pass it is refused before anything
// is written, the destination folder included.
TEST_F(KitTest, ArchiveLimitIsKeptAndNoArchiveCarriesZip64) {
  const uint64_t limit = 200 * 1024;
  const std::string a = Sample("a.wav", Noise(90 * 1024, 1)), b = Sample("b.wav", Noise(90 * 1024, 2)),
                    c = Sample("c.wav", Noise(30 * 1024, 3));
  {
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)), limit);
    kit.mName = "Funk";
    kit.SetSample(0, nglPath(QString::fromStdString(a)));
    kit.SetSample(1, nglPath(QString::fromStdString(b)));
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
  }
  const std::string archive = shared + "/Funk.zvkz", earlier = ReadFile(archive);
  const KitArchive zip = ReadKit(archive);
  ASSERT_TRUE(zip.ok) << zip.error;
  EXPECT_LE(uint64_t(zip.size), limit);
  EXPECT_TRUE(zip.zip64.isEmpty());

  qbtest::Run("rm -f " + Quote(temp) + "/*");
  const std::string destination = root / "new/Shared";
  for (const std::string& dest : {destination, shared}) {
    SCOPED_TRACE(dest);
    qb::KitBuilder kit(nglPath(QString::fromStdString(dest)), limit);
    kit.mName = "Funk";
    kit.SetSample(0, nglPath(QString::fromStdString(a)));
    kit.SetSample(1, nglPath(QString::fromStdString(b)));
    kit.SetSample(2, nglPath(QString::fromStdString(c)));
    EXPECT_FALSE(kit.Generate());
    EXPECT_EQ(Std(kit.GetErrorText()), kTooLarge);
    EXPECT_EQ(Listing(temp), "");
    EXPECT_FALSE(Exists(root / "new"));
    EXPECT_TRUE(ReadFile(archive) == earlier) << "the earlier archive changed";
    EXPECT_EQ(Listing(shared), "Funk.zvkz\n");
  }
}

// At the real limit, on sparse files: refused at once, without reading them.
TEST_F(KitTest, KitsBeyondFourGigabytesAreRefusedAtOnce) {
  auto sparse = [&](const std::string& name, off_t bytes) {
    const std::string path = root / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
    return nglPath(QString::fromStdString(path));
  };
  const off_t gib = off_t(1) << 30;
  const struct {
    const char* what;
    std::vector<off_t> sizes;
  } cases[] = {
      {"two samples of 2.2 GiB", {gib * 22 / 10, gib * 22 / 10}},
      {"one sample of 4 GiB - 1", {4 * gib - 1}},
      {"one sample of 4 GiB", {4 * gib}},
      {"one sample of 5 GiB", {5 * gib}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = "Big";
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      kit.SetSample(int(i), sparse("big" + std::to_string(i) + ".wav", c.sizes[i]));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kit.Generate());
    EXPECT_LT(std::chrono::steady_clock::now() - start, qbtest::TimeLimit(std::chrono::seconds(5)))
        << "it read the samples";
    EXPECT_EQ(Std(kit.GetErrorText()), kTooLarge);
    EXPECT_EQ(Listing(temp), "");
    EXPECT_EQ(Listing(shared), "");
  }
}

// A full disk under the Shared folder or the temporary folder, at each place where it can show:
// the error is reported with the step's message, an earlier archive of the same name is untouched,
// and no part of the new one is left.
TEST(KitFullDisk, FailsWithoutLosingTheEarlierKit) {
  std::string why;
  if (!PrivateMounts(&why)) GTEST_SKIP() << "a full disk needs a private tmpfs mount (unshare -m): " << why;
  TempDir root;
  const std::string samples = root / "samples", normalTemp = root / "temp";
  ::mkdir(samples.c_str(), 0755);
  ::mkdir(normalTemp.c_str(), 0755);
  WriteFile(samples + "/kick.wav", Noise(20000, 11));
  const long page = SmallDisk::Page();

  // The kit: a sample and, last, a picture of noise (so its entry spans pages) whose size is chosen
  // so that the central directory straddles a page boundary.
  auto makeKit = [&](const std::string& shared) {
    qb::KitBuilder kit(nglPath(QString::fromStdString(shared)));
    kit.mName = "Funk";
    kit.SetSample(0, nglPath(QString::fromStdString(samples + "/kick.wav")));
    kit.mImagePath = nglPath(QString::fromStdString(samples + "/pic.png"));
    return kit;
  };
  const std::string reference = root / "reference";
  ::mkdir(reference.c_str(), 0755);
  ::setenv("TEMP", normalTemp.c_str(), 1);
  // Read from the end record (the comment is 17 bytes) and the last central directory header.
  auto u32 = [](const std::string& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
  };
  qint64 size = 0, cdOffset = 0, lastData = 0;
  std::size_t pictureBytes = 3 * std::size_t(page);
  for (;; pictureBytes += 32) {
    ASSERT_LT(pictureBytes, 5 * std::size_t(page)) << "no picture size puts the directory across a page";
    WriteFile(samples + "/pic.png", Noise(pictureBytes, 12));
    qb::KitBuilder kit = makeKit(reference);
    ASSERT_TRUE(kit.Generate()) << Std(kit.GetErrorText());
    const std::string bytes = ReadFile(reference + "/Funk.zvkz");
    size = qint64(bytes.size());
    cdOffset = u32(bytes, bytes.size() - 39 + 16);
    if (cdOffset / page != (size - 1) / page) {
      // The picture's central header is the last of four, just before the end record.
      const std::size_t last = bytes.rfind(std::string("PK\x01\x02", 4));
      lastData = qint64(u32(bytes, last + 42)) + 30 + qint64(uint16_t(u32(bytes, last + 28)));
      break;
    }
  }
  const KitArchive layout = ReadKit(reference + "/Funk.zvkz");
  ASSERT_TRUE(layout.ok) << layout.error;
  ASSERT_EQ(layout.entries.size(), 4u);
  EXPECT_EQ(layout.cdOffset, cdOffset);
  EXPECT_EQ(qint64(layout.entries[3].info["header_offset"].toDouble()) + 30 + qint64(layout.entries[3].name.size()),
            lastData);
  ASSERT_GT(cdOffset - lastData, page);
  const long pictureAndInfoPages = long((pictureBytes + page - 1) / page) + 1;
  const std::string kitFull = KitNotCreated();

  const struct {
    const char* what;
    bool sharedDisk;  // else the temporary folder's
    long freePages;
    std::string message;  // TEMP stands for the temporary folder
  } cases[] = {
      {"Shared full before", true, 0, kitFull},
      {"Shared full during the last entry", true, long(lastData / page) + 1, kitFull},
      {"Shared full at the central directory", true, long(cdOffset / page) + 1, kitFull},
      {"temporary folder full at the description", false, 0, FileNotCreated("TEMP/Funk.info")},
      {"temporary folder full at the picture copy", false, 1, FileNotCreatedAndOpened("TEMP/Funk.png")},
      {"temporary folder full at the VoiceManager file", false, pictureAndInfoPages + 1,
       qbtest::VoiceManagerNotCreated("TEMP/Funk.zvk")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SmallDisk disk(dir / "disk");
    ASSERT_TRUE(disk.ok()) << disk.why();
    const std::string shared = c.sharedDisk ? dir / "disk/Shared" : dir / "Shared";
    const std::string temp = c.sharedDisk ? normalTemp : dir / "disk";

    // An earlier kit of the same name, made while there was room.
    ::setenv("TEMP", normalTemp.c_str(), 1);
    {
      qb::KitBuilder earlier(nglPath(QString::fromStdString(shared)));
      earlier.mName = "Funk";
      earlier.mDescription = "the earlier kit";
      ASSERT_TRUE(earlier.Generate()) << Std(earlier.GetErrorText());
    }
    const std::string archive = shared + "/Funk.zvkz", before = ReadFile(archive);

    ::setenv("TEMP", temp.c_str(), 1);
    ASSERT_TRUE(disk.LeaveFree(c.freePages));
    qb::KitBuilder kit = makeKit(shared);
    EXPECT_FALSE(kit.Generate());
    std::string message = c.message;
    if (message.find("TEMP") != std::string::npos) message.replace(message.find("TEMP"), 4, temp);
    EXPECT_EQ(Std(kit.GetErrorText()), message);

    EXPECT_TRUE(ReadFile(archive) == before) << "the earlier archive changed";
    EXPECT_EQ(Listing(shared), "Funk.zvkz\n");
    const KitArchive zip = ReadKit(archive);
    EXPECT_TRUE(zip.ok) << zip.error;
    EXPECT_EQ(zip.entries.size(), 2u);
    int status = 0;
    const std::string unzip = qbtest::Run("unzip -tq " + Quote(archive) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << unzip;
  }
  ::setenv("TEMP", normalTemp.c_str(), 1);
}

TEST(KitTempo, TextReadByItsGrammarInTheCLocale) {
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    ScopedLocale scoped(locale);
    if (!scoped.ok()) continue;
    for (const auto& c : qbtest::kTempoCases) {
      SCOPED_TRACE(std::string(locale) + " \"" + c.typed + "\"");
      EXPECT_EQ(qb::ParseTempo(QString::fromUtf8(c.typed)), c.read);
    }
  }
}

}  // namespace
