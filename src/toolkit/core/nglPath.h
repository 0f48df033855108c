#pragma once
// A file-system path held as text with "/" separators: a "\" handed in becomes "/", and a trailing
// "/" is dropped (the root "/" stays). Joining inserts exactly one "/".
#include <QByteArray>
#include <QString>

class nglPath {
 public:
  nglPath() = default;
  nglPath(const QString& text);   // NOLINT: paths are made from text everywhere
  nglPath(const char* utf8);      // NOLINT
  nglPath(const char16_t* text);  // NOLINT

  const QString& GetPathName() const { return mPath; }
  const QString& WidePath() const { return mPath; }
  // The path as the operating system takes it.
  QByteArray NativePath() const;
  bool IsEmpty() const { return mPath.isEmpty(); }

  // This path joined with another by exactly one "/".
  nglPath operator+(const nglPath& other) const;
  nglPath& operator+=(const nglPath& other);
  void AppendComponent(const QString& component) { *this += nglPath(component); }

  // The last component: the file name with its extension.
  QString LastComponent() const;
  // The text after the last "." of the last component; empty when there is none.
  QString FileExtension() const;
  nglPath ParentFolder() const;
  // This path relative to `base` when it lies under it ("Kits/x.wav"), else the path unchanged.
  QString ToRelative(const nglPath& base) const;

  bool IsPresent() const;
  bool IsFile() const;  // present and not a folder
  bool IsReadable() const;
  // Creates the folder; with `parents`, every missing parent too. True when the folder exists after.
  bool MakeFolder(bool parents = true) const;

  bool operator==(const nglPath& o) const { return mPath == o.mPath; }
  bool operator!=(const nglPath& o) const { return mPath != o.mPath; }

  // Special folders.
  static nglPath Desktop();  // created when missing
  static nglPath AppData();
  static nglPath Temp();     // $TEMP, else the system's temporary folder

 private:
  static QString Normalize(QString text);
  QString mPath;
};

// True when `path` has a component "." or "..": the one rule that keeps a path given from outside
// (a request's, a kit's name) inside the folder it is joined to.
bool HasDotSegment(const nglPath& path);
