/*
 * Path text is normalized at construction and after each join, so every other method can search it
 * for "/" without handling "\" or a trailing separator. Name queries (last component, extension,
 * parent, relative form) work on that text alone. Presence, kind and readability ask the operating
 * system through stat and access on the locally encoded name. Special folders come from Qt's
 * standard locations or the environment.
 */
#include "nglPath.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

QString nglPath::Normalize(QString text) {
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (text.size() > 1 && text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

nglPath::nglPath(const QString& text) : mPath(Normalize(text)) {}
nglPath::nglPath(const char* utf8) : mPath(Normalize(QString::fromUtf8(utf8))) {}
nglPath::nglPath(const char16_t* text) : mPath(Normalize(QString::fromUtf16(text))) {}

QByteArray nglPath::NativePath() const { return QFile::encodeName(mPath); }

nglPath nglPath::operator+(const nglPath& other) const {
  nglPath r(*this);
  r += other;
  return r;
}

nglPath& nglPath::operator+=(const nglPath& other) {
  // Leading "/" are stripped from the tail and trailing "/" from the head, so "a/" + "/b" gives
  // "a/b". An empty head gives "/b", and an empty tail gives "a/", which Normalize trims back to
  // "a".
  QString tail = other.mPath;
  int skip = 0;
  while (skip < tail.size() && tail[skip] == QLatin1Char('/')) ++skip;
  tail.remove(0, skip);
  QString head = mPath;
  while (head.endsWith(QLatin1Char('/'))) head.chop(1);
  mPath = Normalize(head + QLatin1Char('/') + tail);
  return *this;
}

QString nglPath::LastComponent() const {
  const int slash = mPath.lastIndexOf(QLatin1Char('/'));
  // With no "/", the whole path is one component.
  return slash < 0 ? mPath : mPath.mid(slash + 1);
}

QString nglPath::FileExtension() const {
  const QString name = LastComponent();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // The dot is searched only in the last component, so "x.d/file" has no extension and "a.tar.gz"
  // gives "gz".
  return dot < 0 ? QString() : name.mid(dot + 1);
}

nglPath nglPath::ParentFolder() const {
  const int slash = mPath.lastIndexOf(QLatin1Char('/'));
  // A path with no "/" has an empty parent, and "/x" has the root as its parent.
  if (slash < 0) return nglPath();
  if (slash == 0) return nglPath(QStringLiteral("/"));
  return nglPath(mPath.left(slash));
}

QString nglPath::ToRelative(const nglPath& base) const {
  const QString& b = base.mPath;
  // Under the root, only the leading "/" is removed.
  if (b == QLatin1String("/")) return mPath.startsWith(QLatin1Char('/')) ? mPath.mid(1) : mPath;
  // The character after the base must be "/", so "/a/bc" is not taken as lying under "/a".
  if (mPath.size() > b.size() && mPath.startsWith(b) && mPath[b.size()] == QLatin1Char('/'))
    return mPath.mid(b.size() + 1);
  // Equal paths give empty text, and any other path comes back whole.
  if (mPath == b) return QString();
  return mPath;
}

bool nglPath::IsPresent() const {
  // An empty path is reported absent without a system call.
  if (mPath.isEmpty()) return false;
  struct stat st;
  return ::stat(NativePath().constData(), &st) == 0;
}

bool nglPath::IsFile() const {
  if (mPath.isEmpty()) return false;
  struct stat st;
  // Anything present that is not a folder counts as a file.
  return ::stat(NativePath().constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool nglPath::IsReadable() const {
  return !mPath.isEmpty() && ::access(NativePath().constData(), R_OK) == 0;
}

bool nglPath::MakeFolder(bool parents) const {
  if (mPath.isEmpty()) return false;
  QDir dir;
  // The result of mkdir or mkpath is ignored, and success is judged by stat afterwards, so a
  // folder that already existed also gives true.
  if (parents) dir.mkpath(mPath); else dir.mkdir(mPath);
  struct stat st;
  return ::stat(NativePath().constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

nglPath nglPath::Desktop() {
  nglPath p(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  // A failed creation is not reported, and the path is returned either way.
  if (!p.IsPresent()) p.MakeFolder(true);
  return p;
}

nglPath nglPath::AppData() {
  return nglPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

nglPath nglPath::Temp() {
  const QByteArray temp = qgetenv("TEMP");
  // QFile::decodeName turns the environment's bytes into text with the local file-name encoding.
  if (!temp.isEmpty()) return nglPath(QFile::decodeName(temp));
  return nglPath(QDir::tempPath());
}

bool HasDotSegment(const nglPath& path) {
  const QString& p = path.GetPathName();
  int start = 0;
  // The loop runs up to i == size so the last component is checked too. For "a/../b", at i=4 with
  // start=2 the length is 2 and both characters are dots, giving true. Empty components, as in
  // "a//b", have length 0 and are skipped.
  for (int i = 0; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != QLatin1Char('/')) continue;
    const int length = i - start;
    if ((length == 1 || length == 2) && p[start] == QLatin1Char('.') &&
        (length == 1 || p[start + 1] == QLatin1Char('.')))
      return true;
    start = i + 1;
  }
  return false;
}
