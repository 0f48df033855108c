#include "nuiFileSelector.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include "nuiEditText.h"

namespace {

QString ExpandHome(const QString& rPath) {
  if (rPath == QLatin1String("~")) return QDir::homePath();
  if (rPath.startsWith(QLatin1String("~/"))) return QDir::homePath() + rPath.mid(1);
  return rPath;
}

// The path type reads a backslash as a separator, so a name that holds one would be taken for
// another folder, or for none. Qt leaves out by itself the names that are not valid UTF-8.
bool PathTypeHolds(const QString& rPath) { return !rPath.contains(QLatin1Char('\\')); }

// The file system's entries less those whose names the path type cannot hold.
class HoldableNames : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& rParent) const override {
    const QModelIndex index = sourceModel()->index(row, 0, rParent);
    return PathTypeHolds(static_cast<const QFileSystemModel*>(sourceModel())->fileName(index));
  }
};

bool IsEnter(const QKeyEvent* pEvent) {
  return (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) &&
         (pEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

nuiFileSelector::nuiFileSelector(const nglPath& rStart, const nglString& rFilter, nuiEditLine* pEntry,
                                 bool showHidden, bool showFolders, bool showFiles, QWidget* pParent)
    : QWidget(pParent), mpEntry(pEntry) {
  // Drawn on its own ground, whatever the pane around it looks like.
  setAutoFillBackground(true);

  mpModel = new QFileSystemModel(this);
  QDir::Filters filters = QDir::AllDirs | QDir::NoDot;
  if (showFiles) filters |= QDir::Files;
  if (showHidden) filters |= QDir::Hidden;
  (void)showFolders;  // folders are always listed: they are what is chosen
  mpModel->setFilter(filters);
  mpModel->setNameFilters(rFilter.split(QLatin1Char(' '), Qt::SkipEmptyParts));
  // Names that do not match are left out, not shown greyed.
  mpModel->setNameFilterDisables(false);
  mpModel->setReadOnly(true);

  mpFolderLabel = new QLabel(this);
  mpFolderLabel->setTextFormat(Qt::PlainText);

  mpProxy = new HoldableNames(this);
  mpProxy->setSourceModel(mpModel);

  mpList = new QListView(this);
  mpList->setModel(mpProxy);
  mpList->setUniformItemSizes(true);
  mpList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  mpList->setSelectionMode(QAbstractItemView::SingleSelection);
  mpList->installEventFilter(this);
  connect(mpList, &QListView::doubleClicked, this, [this](const QModelIndex& index) { Activate(index); });
  connect(mpList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
    if (!index.isValid() || !mpEntry) return;
    mpEntry->setText(QDir::cleanPath(FilePath(index)));
    mTyped = false;
  });

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(mpFolderLabel);
  layout->addWidget(mpList, 1);
  if (mpEntry) {
    mpEntry->setParent(this);
    mpEntry->installEventFilter(this);
    connect(mpEntry, &QLineEdit::textEdited, this, [this] { mTyped = true; });
    layout->addWidget(mpEntry);
  }
  setFocusProxy(mpList);

  const QString start = ExpandHome(rStart.GetPathName());
  ShowFolder(QFileInfo(start).isDir() ? start : QDir::homePath());
}

nuiFileSelector::~nuiFileSelector() = default;

void nuiFileSelector::ShowFolder(const QString& rFolder) {
  mFolder = QDir::cleanPath(QFileInfo(rFolder).absoluteFilePath());
  mpList->setRootIndex(mpProxy->mapFromSource(mpModel->setRootPath(mFolder)));
  mpList->clearSelection();
  mpList->setCurrentIndex(QModelIndex());
  mpFolderLabel->setText(mFolder);
}

nglPath nuiFileSelector::CurrentFolder() const {
  return nglPath(mFolder);
}

QString nuiFileSelector::FilePath(const QModelIndex& rIndex) const {
  return mpModel->filePath(mpProxy->mapToSource(rIndex));
}

void nuiFileSelector::Activate(const QModelIndex& rIndex) {
  if (!rIndex.isValid()) return;
  const QString path = FilePath(rIndex);
  if (QFileInfo(path).isDir()) {
    ShowFolder(path);
    if (mpEntry) {
      mpEntry->setText(mFolder);
      mTyped = false;
    }
  }
}

QString nuiFileSelector::TypedPath() const {
  if (!mpEntry) return QString();
  const QString typed = ExpandHome(mpEntry->text().trimmed());
  if (typed.isEmpty()) return QString();
  return QDir::cleanPath(QDir(mFolder).absoluteFilePath(typed));
}

nglPath nuiFileSelector::ChosenPath() const {
  QString chosen = mFolder;
  const QModelIndex current = mpList->currentIndex();
  if (mTyped && !TypedPath().isEmpty()) {
    chosen = TypedPath();
  } else if (current.isValid() && mpList->selectionModel()->isSelected(current)) {
    if (mpModel->fileName(mpProxy->mapToSource(current)) != QLatin1String("..")) chosen = QDir::cleanPath(FilePath(current));
  }
  return PathTypeHolds(chosen) ? nglPath(chosen) : nglPath();
}

void nuiFileSelector::Choose(const nglPath& rPath) {
  const QFileInfo info(ExpandHome(rPath.GetPathName()));
  mTyped = false;
  if (info.isDir()) {
    ShowFolder(info.absoluteFilePath());
    if (mpEntry) mpEntry->setText(mFolder);
    return;
  }
  ShowFolder(info.absolutePath());
  const QModelIndex index = mpProxy->mapFromSource(mpModel->index(info.absoluteFilePath()));
  if (index.isValid()) mpList->setCurrentIndex(index);
  if (mpEntry) mpEntry->setText(QDir::cleanPath(info.absoluteFilePath()));
}

bool nuiFileSelector::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() != QEvent::KeyPress) return QWidget::eventFilter(pWatched, pEvent);
  const QKeyEvent* key = static_cast<QKeyEvent*>(pEvent);
  if (!IsEnter(key)) return QWidget::eventFilter(pWatched, pEvent);
  if (pWatched == mpList) {
    const QModelIndex current = mpList->currentIndex();
    if (current.isValid() && QFileInfo(FilePath(current)).isDir()) {
      Activate(current);
      return true;
    }
  } else if (pWatched == mpEntry) {
    const QString typed = TypedPath();
    // The folder already shown is the answer: Enter on it goes to the dialog as "Ok".
    if (!typed.isEmpty() && PathTypeHolds(typed) && QFileInfo(typed).isDir() && typed != mFolder) {
      ShowFolder(typed);
      mpEntry->setText(mFolder);
      mTyped = false;
      return true;
    }
    // Names no folder: the dialog answers "Ok", with the typed path as the choice when the user
    // typed one.
  }
  // Not taken here: the key goes on to the widgets around the selector.
  pEvent->ignore();
  return false;
}
