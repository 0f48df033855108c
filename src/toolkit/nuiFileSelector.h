#pragma once
// The folder selector of the folder dialogs: Qt's own (non-native) file dialog embedded as a plain
// widget, starting at a path ("~" is the home folder) and showing the names that match a filter.
// Its own buttons are hidden: the surrounding dialog's "Ok" and "Cancel" answer it.
#include <QWidget>

#include "nglPath.h"
#include "nglString.h"

class QFileDialog;
class nuiEditLine;

class nuiFileSelector : public QWidget {
 public:
  // pEntry, when given, shows the path chosen so far; the selector takes it.
  nuiFileSelector(const nglPath& rStart, const nglString& rFilter, nuiEditLine* pEntry, bool showHidden,
                  bool showFolders, bool showFiles, QWidget* pParent = nullptr);
  ~nuiFileSelector() override;

  // The entry selected in the list, else the folder shown.
  nglPath ChosenPath() const;
  // Shows `path` (a folder) or selects it (a file) as if the user had chosen it.
  void Choose(const nglPath& rPath);

  QFileDialog* GetFileDialog() const { return mpDialog; }
  nuiEditLine* GetEntry() const { return mpEntry; }

 private:
  QFileDialog* mpDialog = nullptr;
  nuiEditLine* mpEntry = nullptr;
};
