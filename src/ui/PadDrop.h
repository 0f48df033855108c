#pragma once
// A sample pad: the pad picture with its number at (4, 56) and the sample's file name ("No Sample"
// when empty) in (2, 4)-(72, 24), white text. Dropping a file drag on it writes
// "Dropped file: <path>\n" to the console and, when the first dropped path has an audio extension
// (aiff, aif, wave, wav, any case), keeps that path as the sample and shows its file name. A light
// frame marks the pad while a file drag hovers over it.
//
//   auto* pPad = new qb::PadDrop(1, "rsrc:/images/pad.png");
//   pPad->GetSamplePath();   // empty when the pad has no sample
//   pPad->Clear();
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "nglPath.h"

class QMimeData;

namespace qb {

class PadDrop : public QWidget {
 public:
  PadDrop(int number, const nglPath& rPicturePath, QWidget* pParent = nullptr);
  ~PadDrop() override;

  void Clear();
  nglPath GetSamplePath() const { return mSamplePath; }
  static bool IsAudioFile(const nglPath& rPath);

  // For inspection: the name label and whether the hover frame is on.
  QLabel* NameLabel() const { return mpNameLabel; }
  bool IsHovered() const { return mHover; }

 protected:
  // True when the drag offers files; turns the frame on.
  bool AcceptDrag(const QMimeData* pData, const QPointF& rPosition);
  void LeaveDrag();
  void DropFiles(const QStringList& rPaths, const QPointF& rPosition, Qt::MouseButtons buttons);

  void paintEvent(QPaintEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;

 private:
  QLabel* mpNameLabel = nullptr;
  nglPath mSamplePath;
  bool mHover = false;
};

}  // namespace qb
