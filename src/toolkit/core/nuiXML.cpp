/*
 * Holds an element tree with ordered attributes and children and writes it as indented UTF-8 XML.
 * Attributes are name-value pairs, and a repeated name replaces the earlier value. Dump writes the
 * start tag with its attributes sorted by name, recurses into the children one level deeper, and
 * writes a closing tag only when there are children; a childless element is self-closed. The
 * append functions that escape and place each piece are free functions, usable apart from the node
 * tree.
 */
#include "nuiXML.h"

#include "nglString.h"

#include <algorithm>

nuiXMLNode::nuiXMLNode(const QString& name, nuiXMLNode* parent) : mName(name) {
  // The new node is appended after the parent's existing children.
  if (parent) parent->AttachChild(this);
}

nuiXMLNode::~nuiXMLNode() = default;

void nuiXMLNode::SetRaw(const QString& name, const QString& text) {
  for (auto& a : mAttributes) {
    // A repeated name overwrites the value in place, keeping its first position.
    if (a.first == name) {
      a.second = text;
      return;
    }
  }
  mAttributes.emplace_back(name, text);
}

void nuiXMLNode::PutAttribute(const QString& name, const QString& value) { SetRaw(name, value); }

void nuiXMLNode::PutAttribute(const QString& name, double value) {
  // Reals are stored with eight decimals and a full stop, so 0.5 becomes "0.50000000".
  SetRaw(name, QString::fromStdString(FormatFixed(value, 8)));
}

nuiXMLNode* nuiXMLNode::AttachChild(nuiXMLNode* child) {
  mChildren.emplace_back(child);
  return child;
}

QString nuiXMLNode::GetAttribute(const QString& name) const {
  for (const auto& a : mAttributes)
    if (a.first == name) return a.second;
  return QString();
}

void nuiXMLAppendEscaped(QByteArray& out, const char* text, std::size_t length) {
  const char* start = text;
  const char* end = text + length;
  for (const char* p = text; p < end; ++p) {
    const char* escaped;
    switch (*p) {
      case '&': escaped = "&amp;"; break;
      case '"': escaped = "&quot;"; break;
      case '\'': escaped = "&apos;"; break;
      case '<': escaped = "&lt;"; break;
      case '>': escaped = "&gt;"; break;
      default: continue;
    }
    // Bytes between escapes are copied in runs. Only the five markup characters are replaced, and
    // multi-byte UTF-8 passes through unchanged.
    out.append(start, int(p - start));
    out.append(escaped);
    start = p + 1;
  }
  out.append(start, int(end - start));
}

void nuiXMLAppendDeclaration(QByteArray& out, const char* lineEnd) {
  out.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.append(lineEnd);
}

namespace {
void AppendIndent(QByteArray& out, int spaces) {
  static const char kSpaces[] = "                                ";
  // Indentation is appended in runs no longer than kSpaces without its terminator, so any depth
  // can be written.
  for (; spaces > 0; spaces -= int(sizeof kSpaces - 1)) out.append(kSpaces, std::min(spaces, int(sizeof kSpaces - 1)));
}
}  // namespace

void nuiXMLAppendElementStart(QByteArray& out, int depth, const char* name, std::size_t length) {
  // Start tags are indented 2*depth+1 spaces and closing tags 2*depth spaces, so depth 0 puts one
  // space before "<root" and none before "</root>".
  AppendIndent(out, 2 * depth + 1);
  out.append('<');
  nuiXMLAppendEscaped(out, name, length);
}

void nuiXMLAppendAttribute(QByteArray& out, const char* name, std::size_t nameLength, const char* value,
                           std::size_t valueLength) {
  out.append(' ');
  nuiXMLAppendEscaped(out, name, nameLength);
  out.append("=\"", 2);
  nuiXMLAppendEscaped(out, value, valueLength);
  out.append('"');
}

void nuiXMLAppendElementEnd(QByteArray& out, bool hasChildren, const char* lineEnd) {
  // A childless element is closed with "/>" at once; otherwise ">" leaves it open for its children
  // and a closing tag.
  out.append(hasChildren ? ">" : "/>");
  out.append(lineEnd);
}

void nuiXMLAppendClosingTag(QByteArray& out, int depth, const char* name, std::size_t length, const char* lineEnd) {
  AppendIndent(out, 2 * depth);
  out.append("</", 2);
  nuiXMLAppendEscaped(out, name, length);
  out.append('>');
  out.append(lineEnd);
}

void nuiXMLNode::Dump(QByteArray& out, int depth, const char* lineEnd) const {
  const QByteArray name = mName.toUtf8();
  nuiXMLAppendElementStart(out, depth, name.constData(), std::size_t(name.size()));
  // Ascending by name, by UTF-16 code unit; stable so equal names keep their order.
  std::vector<const std::pair<QString, QString>*> sorted;
  sorted.reserve(mAttributes.size());
  // Pointers are sorted instead of the pairs, leaving the stored order untouched.
  for (const auto& a : mAttributes) sorted.push_back(&a);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* a : sorted) {
    const QByteArray n = a->first.toUtf8();
    const QByteArray v = a->second.toUtf8();
    nuiXMLAppendAttribute(out, n.constData(), std::size_t(n.size()), v.constData(), std::size_t(v.size()));
  }
  nuiXMLAppendElementEnd(out, !mChildren.empty(), lineEnd);
  if (mChildren.empty()) return;
  // Children are written in the order they were attached.
  for (const auto& c : mChildren) c->Dump(out, depth + 1, lineEnd);
  nuiXMLAppendClosingTag(out, depth, name.constData(), std::size_t(name.size()), lineEnd);
}

QByteArray nuiXML::DocumentText(const char* lineEnd) const {
  QByteArray out;
  // The declaration line comes first, then the root element at depth 0.
  nuiXMLAppendDeclaration(out, lineEnd);
  Dump(out, 0, lineEnd);
  return out;
}
