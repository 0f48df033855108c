#pragma once
// The in-window modal dialog: an overlay over the whole window that holds a pane with a title or
// message, optional contents and "Ok" / "Cancel" buttons. While it is open, input to the widgets
// of the window behind it is blocked; the caller is never blocked. Answering fires Answered; unless
// a handler returns true the dialog then removes and deletes itself.
//
// The title or message wraps at spaces, after "/" in a path where no space helps, and anywhere in a
// word wider than the window; the pane grows to hold it and always lies inside the window. Escape
// answers "Cancel" ("Ok" when that is the only button) and Enter "Ok" (when the dialog has that
// button and no widget inside took the key); Enter on a focused button presses that button. When
// the dialog goes, the keyboard focus goes back to the widget that had it when the dialog opened.
//
//   auto* pDialog = new nuiDialog(pAnyWidgetOfTheWindow);
//   pDialog->BuildDialog("Select Shared directory", pPane, nuiDialog::eDialogButtonOk | nuiDialog::eDialogButtonCancel);
//   pDialog->PlaceAt(100, 100);
//   sink.Link(pDialog->Answered, &View::OnAnswer, nullptr);   // then pDialog->WasAccepted()
#include <QColor>
#include <QPointer>
#include <QWidget>

#include "nglString.h"
#include "nuiEventSource.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// The dialog's frame: filled and outlined, with a text colour for what it shows.
class nuiPane : public QWidget {
 public:
  nuiPane(const QColor& rFill, const QColor& rOutline, QWidget* pParent = nullptr);
  ~nuiPane() override;

  void SetTextColor(const QColor& rColor);
  const QColor& GetFillColor() const { return mFill; }
  const QColor& GetOutlineColor() const { return mOutline; }
  const QColor& GetTextColor() const { return mText; }

 protected:
  void paintEvent(QPaintEvent* pEvent) override;

 private:
  QColor mFill;
  QColor mOutline;
  QColor mText;
};

class nuiDialog : public QWidget {
 public:
  enum { eDialogButtonOk = 1, eDialogButtonCancel = 2 };

  // The dialog goes into the top-level widget of pParent's window, over everything in it.
  explicit nuiDialog(QWidget* pParent);
  ~nuiDialog() override;

  // The title (or message), the pane (the toolkit's default pane when null; the dialog takes it)
  // and the buttons (eDialogButtonOk, eDialogButtonCancel). Shows the dialog.
  void BuildDialog(const nglString& rTitle, nuiPane* pPane, int buttons);
  // Places the pane's top-left corner; it is moved left or up as far as needed to lie inside.
  void PlaceAt(int x, int y);
  // The button of that flag, or null.
  QPushButton* ButtonFor(int button) const;
  // The dialog's contents, filling their place between the title and the buttons.
  void PutContents(QWidget* pContents);
  void BlockOutsideInput(bool block) { mBlock = block; }

  // 1 when answered with "Ok", 0 otherwise.
  int WasAccepted() const { return mAccepted ? 1 : 0; }
  nuiPane* GetPane() const { return mpPane; }
  QLabel* GetTitleLabel() const { return mpTitle; }

  // Fired once when the dialog is answered.
  nuiEventSource Answered;

  // The open dialog that takes the window's input (the one opened last), or null.
  static nuiDialog* TopDialog(const QWidget* pWindow);

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* pEvent) override;

 private:
  void Answer(bool accepted);
  void FitToParent();
  void Relayout();
  bool Blocks(QObject* pWatched) const;
  void FocusInside();
  void GiveFocusBack();

  nuiPane* mpPane = nullptr;
  QLabel* mpTitle = nullptr;
  QVBoxLayout* mpPaneLayout = nullptr;
  QWidget* mpContents = nullptr;
  QPushButton* mpOk = nullptr;
  QPushButton* mpCancel = nullptr;
  // The widget of the window that had the focus when the dialog was made.
  QPointer<QWidget> mpFocusBack;
  QPoint mWanted;
  bool mPlaced = false;
  bool mBlock = true;
  bool mAccepted = false;
  bool mAnswered = false;
};
