#include "nuiXML.h"

#include "nglString.h"

#include <algorithm>

nuiXMLNode::nuiXMLNode(const QString& name, nuiXMLNode* parent) : mName(name) {
  if (parent) parent->AttachChild(this);
}

nuiXMLNode::~nuiXMLNode() = default;

void nuiXMLNode::SetRaw(const QString& name, const QString& text) {
  for (auto& a : mAttributes) {
    if (a.first == name) {
      a.second = text;
      return;
    }
  }
  mAttributes.emplace_back(name, text);
}

void nuiXMLNode::PutAttribute(const QString& name, const QString& value) { SetRaw(name, value); }

void nuiXMLNode::PutAttribute(const QString& name, double value) {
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
    out.append(start, int(p - start));
    out.append(escaped);
    start = p + 1;
  }
  out.append(start, int(end - start));
}

namespace {
void AppendEscaped(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  nuiXMLAppendEscaped(out, utf8.constData(), std::size_t(utf8.size()));
}
}  // namespace

void nuiXMLNode::Dump(QByteArray& out, int depth, const char* lineEnd) const {
  out.append(QByteArray(2 * depth + 1, ' '));
  out.append('<');
  AppendEscaped(out, mName);
  // Ascending by name, by UTF-16 code unit; stable so equal names keep their order.
  std::vector<const std::pair<QString, QString>*> sorted;
  sorted.reserve(mAttributes.size());
  for (const auto& a : mAttributes) sorted.push_back(&a);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* a : sorted) {
    out.append(' ');
    AppendEscaped(out, a->first);
    out.append("=\"");
    AppendEscaped(out, a->second);
    out.append('"');
  }
  if (mChildren.empty()) {
    out.append("/>");
    out.append(lineEnd);
    return;
  }
  out.append('>');
  out.append(lineEnd);
  for (const auto& c : mChildren) c->Dump(out, depth + 1, lineEnd);
  out.append(QByteArray(2 * depth, ' '));
  out.append("</");
  AppendEscaped(out, mName);
  out.append('>');
  out.append(lineEnd);
}

QByteArray nuiXML::DocumentText(const char* lineEnd) const {
  QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.append(lineEnd);
  Dump(out, 0, lineEnd);
  return out;
}
