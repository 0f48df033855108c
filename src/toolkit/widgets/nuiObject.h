#pragma once
// Class names and properties of interface objects, kept as Qt dynamic properties so that any
// QObject can carry them.
//
// Class name: the toolkit's registered name without namespace ("SimpleButton", "nuiEditLine"); the
// toolkit's bases assign their own and subclasses that register one assign it after them.
// Properties: plain texts, e.g. a push button's "Name" ("ShareBrowse", "Generate"):
//   nuiObject::StoreProperty(pButton, "Name", "Generate");            (= setProperty("Name", QString))
//   nuiObject::LookupProperty(pButton, "Name")  -> "" when none.      (= property("Name").toString())
#include <QObject>
#include <QString>

namespace nuiObject {

inline void AssignClassName(QObject* pObject, const QString& rName) {
  pObject->setProperty("nuiClassName", rName);
}
inline QString GetObjectClass(const QObject* pObject) {
  return pObject->property("nuiClassName").toString();
}
inline void StoreProperty(QObject* pObject, const char* pName, const QString& rValue) {
  pObject->setProperty(pName, rValue);
}
// The empty text when the object has no such property.
inline QString LookupProperty(const QObject* pObject, const char* pName) {
  return pObject->property(pName).toString();
}

}  // namespace nuiObject
