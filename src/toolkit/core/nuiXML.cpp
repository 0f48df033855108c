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

QString nuiXMLEscape(const QString& text) {
  QString s;
  s.reserve(text.size());
  for (QChar c : text) {
    switch (c.unicode()) {
      case '&': s += QLatin1String("&amp;"); break;
      case '"': s += QLatin1String("&quot;"); break;
      case '\'': s += QLatin1String("&apos;"); break;
      case '<': s += QLatin1String("&lt;"); break;
      case '>': s += QLatin1String("&gt;"); break;
      default: s += c;
    }
  }
  return s;
}

void nuiXMLNode::Dump(QByteArray& out, int depth, const char* lineEnd) const {
  out.append(QByteArray(2 * depth + 1, ' '));
  out.append('<');
  out.append(nuiXMLEscape(mName).toUtf8());
  // Ascending by name, by UTF-16 code unit; stable so equal names keep their order.
  std::vector<const std::pair<QString, QString>*> sorted;
  sorted.reserve(mAttributes.size());
  for (const auto& a : mAttributes) sorted.push_back(&a);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* a : sorted) {
    out.append(' ');
    out.append(nuiXMLEscape(a->first).toUtf8());
    out.append("=\"");
    out.append(nuiXMLEscape(a->second).toUtf8());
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
  out.append(nuiXMLEscape(mName).toUtf8());
  out.append('>');
  out.append(lineEnd);
}

QByteArray nuiXML::DocumentText(const char* lineEnd) const {
  QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  out.append(lineEnd);
  Dump(out, 0, lineEnd);
  return out;
}
