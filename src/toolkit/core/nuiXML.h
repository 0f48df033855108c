#pragma once
// A small XML tree that writes the one text form the phone application reads: the declaration line,
// two spaces per depth plus one before each element, attributes in ascending order of their names,
// "/>" for an element without children, closing tags at two spaces per depth, reals with eight
// decimals and a full stop, UTF-8 without a byte-order mark, the line end chosen by the caller.
#include <QByteArray>
#include <QString>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

class nuiXMLNode {
 public:
  // A node made with a parent is appended to it and owned by it.
  explicit nuiXMLNode(const QString& name, nuiXMLNode* parent = nullptr);
  virtual ~nuiXMLNode();
  nuiXMLNode(const nuiXMLNode&) = delete;
  nuiXMLNode& operator=(const nuiXMLNode&) = delete;

  const QString& GetName() const { return mName; }

  // Setting an attribute that is there already replaces its value.
  void PutAttribute(const QString& name, const QString& value);
  void PutAttribute(const QString& name, const char* value) { PutAttribute(name, QString::fromUtf8(value)); }
  void PutAttribute(const QString& name, double value);
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  void PutAttribute(const QString& name, T value) {
    SetRaw(name, QString::number(value));
  }

  // Appends `child` (taking ownership) and returns it.
  nuiXMLNode* AttachChild(nuiXMLNode* child);

  std::size_t GetChildrenCount() const { return mChildren.size(); }
  const nuiXMLNode* GetChild(std::size_t i) const { return mChildren[i].get(); }
  // The attribute's text as it will be written, before escaping; empty when absent.
  QString GetAttribute(const QString& name) const;

  // Appends this element and its children in the text form.
  void Dump(QByteArray& out, int depth, const char* lineEnd) const;

 private:
  void SetRaw(const QString& name, const QString& text);
  QString mName;
  std::vector<std::pair<QString, QString>> mAttributes;
  std::vector<std::unique_ptr<nuiXMLNode>> mChildren;
};

class nuiXML : public nuiXMLNode {
 public:
  explicit nuiXML(const QString& rootName) : nuiXMLNode(rootName) {}
  // The whole document: the declaration line and the tree, every line ended by `lineEnd`.
  QByteArray DocumentText(const char* lineEnd = "\n") const;
};

// Appends `length` bytes of UTF-8 with "&", the double quote, the apostrophe, "<" and ">" escaped;
// all five are ASCII, so bytes do, whatever the text.
void nuiXMLAppendEscaped(QByteArray& out, const char* text, std::size_t length);

// The text form's lines, piece by piece, for writers that have no tree (names and values in UTF-8):
// the declaration line; an element's start (indentation for its depth, "<" and its name), each of its
// attributes in ascending order of their names, and the end of its line, "/>" without children or
// ">" with them; the closing tag's line. nuiXMLNode::Dump writes through these.
void nuiXMLAppendDeclaration(QByteArray& out, const char* lineEnd);
void nuiXMLAppendElementStart(QByteArray& out, int depth, const char* name, std::size_t length);
void nuiXMLAppendAttribute(QByteArray& out, const char* name, std::size_t nameLength, const char* value,
                           std::size_t valueLength);
void nuiXMLAppendElementEnd(QByteArray& out, bool hasChildren, const char* lineEnd);
void nuiXMLAppendClosingTag(QByteArray& out, int depth, const char* name, std::size_t length, const char* lineEnd);
