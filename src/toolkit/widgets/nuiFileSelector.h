#pragma once
// The folder selector of the folder dialogs: the folder shown (its path above the list), its entries
// in a list over the file system (folders first, names matching the filter), and an entry field that
// shows the path chosen so far and takes a typed path. It starts at a path ("~" is the home folder).
//
// Keys, so that the selector always stays whole:
//   Enter in the list        a folder: shows it; a file (or no entry): left to the dialog ("Ok")
//   Enter in the entry field a typed folder (absolute, "~/...", or relative to the folder shown):
//                            shows it; the folder already shown, or anything else: left to the
//                            dialog ("Ok"), and the typed path is what ChosenPath reports
//   Escape anywhere          left to the dialog ("Cancel")
// A double click on a folder shows it; ".." leads to the parent folder. Names that the path type
// cannot hold as they are on disk (a backslash, bytes that are not UTF-8) are never offered.
#include <QWidget>

#include "nglPath.h"
#include "nglString.h"

class QFileSystemModel;
class QSortFilterProxyModel;
class QLabel;
class QListView;
class QModelIndex;
class nuiEditLine;

class nuiFileSelector : public QWidget {
 public:
  // pEntry, when given, becomes the entry field; the selector takes it.
  nuiFileSelector(const nglPath& rStart, const nglString& rFilter, nuiEditLine* pEntry, bool showHidden,
                  bool showFolders, bool showFiles, QWidget* pParent = nullptr);
  ~nuiFileSelector() override;

  // The path typed in the entry field, else the entry selected in the list, else the folder shown;
  // empty when that path holds a backslash, which the path type would read as a separator.
  nglPath ChosenPath() const;
  // Shows `path` (a folder) or selects it (a file) as if the user had chosen it.
  void Choose(const nglPath& rPath);
  // The folder shown.
  nglPath CurrentFolder() const;

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  void ShowFolder(const QString& rFolder);
  void Activate(const QModelIndex& rIndex);
  // The path of an entry of the list.
  QString FilePath(const QModelIndex& rIndex) const;
  // The entry field's text as a path: "~" expanded, relative to the folder shown; empty when blank.
  QString TypedPath() const;

  QFileSystemModel* mpModel = nullptr;
  QSortFilterProxyModel* mpProxy = nullptr;  // what the list shows of mpModel
  QListView* mpList = nullptr;
  QLabel* mpFolderLabel = nullptr;
  nuiEditLine* mpEntry = nullptr;
  QString mFolder;
  // The entry field holds what the user typed (not a path the selector put there).
  bool mTyped = false;
};
