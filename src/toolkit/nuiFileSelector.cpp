/*
 * Builds the embedded folder chooser: a non-native QFileDialog turned into a child widget with its
 * own buttons hidden, stacked above an optional read-only entry that follows the dialog's current
 * item. ChosenPath and Choose read and drive that same dialog, so the surrounding dialog can query
 * or preset the choice at any time after construction.
 */
#include "nuiFileSelector.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QVBoxLayout>

#include "nuiEditText.h"

nuiFileSelector::nuiFileSelector(const nglPath& rStart, const nglString& rFilter, nuiEditLine* pEntry,
                                 bool showHidden, bool showFolders, bool showFiles, QWidget* pParent)
    : QWidget(pParent), mpEntry(pEntry) {
  // "~" alone or a "~/" prefix becomes the home folder; "~/docs" gives home plus "/docs", since
  // mid(1) keeps the slash.
  QString start = rStart.GetPathName();
  if (start == QLatin1String("~"))
    start = QDir::homePath();
  else if (start.startsWith(QLatin1String("~/")))
    start = QDir::homePath() + start.mid(1);

  mpDialog = new QFileDialog(nullptr, QString(), start, rFilter);
  mpDialog->setOption(QFileDialog::DontUseNativeDialog, true);
  mpDialog->setOption(QFileDialog::ShowDirsOnly, !showFiles);
  mpDialog->setOption(QFileDialog::DontResolveSymlinks, false);
  // Directory mode lets a folder itself be the answer; with showFiles, ShowDirsOnly is off so
  // files are listed as well.
  mpDialog->setFileMode(QFileDialog::Directory);
  mpDialog->setNameFilter(rFilter);
  // NoDot hides "." but keeps "..", so the user can climb to the parent folder.
  QDir::Filters filters = QDir::AllDirs | QDir::NoDot;
  if (showFiles) filters |= QDir::Files;
  if (showHidden) filters |= QDir::Hidden;
  (void)showFolders;  // folders are always listed: they are what is chosen
  mpDialog->setFilter(filters);
  // Embedded as a plain child widget instead of a window of its own.
  mpDialog->setWindowFlags(Qt::Widget);
  mpDialog->setSizeGripEnabled(false);
  // Drawn on its own ground, whatever the pane around it looks like.
  mpDialog->setAutoFillBackground(true);
  // The dialog's own Ok and Cancel would close it on their own; hiding them leaves the answer to
  // the surrounding dialog.
  if (QDialogButtonBox* box = mpDialog->findChild<QDialogButtonBox*>()) box->hide();

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(mpDialog, 1);
  if (mpEntry) {
    // Reparenting makes the selector own the entry, which is deleted with it.
    mpEntry->setParent(this);
    mpEntry->setReadOnly(true);
    layout->addWidget(mpEntry);
    QObject::connect(mpDialog, &QFileDialog::currentChanged, mpEntry,
                     [this](const QString& path) {
                       // Empty paths are skipped, so the entry keeps the last path shown instead
                       // of going blank.
                       if (!path.isEmpty()) mpEntry->setText(QDir::fromNativeSeparators(path));
                     });
  }
}

nuiFileSelector::~nuiFileSelector() = default;

nglPath nuiFileSelector::ChosenPath() const {
  const QStringList selected = mpDialog->selectedFiles();
  // With no selection, the folder shown is the answer.
  if (!selected.isEmpty() && !selected.first().isEmpty()) return nglPath(selected.first());
  return nglPath(mpDialog->directory().absolutePath());
}

void nuiFileSelector::Choose(const nglPath& rPath) {
  const QFileInfo info(rPath.GetPathName());
  // A folder clears the selection so ChosenPath then returns that folder; a file opens its folder
  // and selects its name.
  if (info.isDir()) {
    mpDialog->setDirectory(info.absoluteFilePath());
    mpDialog->selectFile(QString());
  } else {
    mpDialog->setDirectory(info.absolutePath());
    mpDialog->selectFile(info.fileName());
  }
}
