#pragma once
// The toolkit's main window over a top-level QWidget: made hidden with its native window, filled by
// OnWindowCreated when the loop delivers the window's creation, asked to close through OnCloseRequest.
// A centred window is centred with its frame: a window manager adds the frame only after the window
// is shown, so the window is centred again whenever the frame's size changes in its first seconds.
// A frame larger than the screen's free area keeps its top-left corner inside that area.
#include <QMargins>
#include <QString>
#include <QWidget>

class QTimer;

struct nglWindowSettings {
  nglWindowSettings(int width, int height, bool fullScreen)
      : ClientWidth(width), ClientHeight(height), FullScreen(fullScreen) {}
  int Placement = 0;  // 1: centred on the desktop
  int Left = 0;
  int Top = 0;
  int ClientWidth;
  int ClientHeight;
  int StyleFlags = 0;  // 1: fixed size, caption, system menu and minimise box
  bool FullScreen;
  QString Caption;
};

class nuiMainWindow : public QWidget {
 public:
  nuiMainWindow(const nglWindowSettings& settings, const QString& resourcePath);
  ~nuiMainWindow() override;

  int WindowErrorCode() const { return mErrorCode; }
  QString WindowErrorText() const;
  // Qt repaints only the regions invalidated since the last frame; kept for the start-up order.
  void RedrawDirtyOnly(bool) {}
  // 1: shown normally.
  void ChangeWindowState(int state);
  const QString& ResourcePath() const { return mResourcePath; }

 protected:
  virtual void OnWindowCreated() {}
  // The default hides the window.
  virtual void OnCloseRequest() { hide(); }

  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // Moves the outer window (frame and caption included) to the middle of the screen's free area.
  void CentreWithFrame();
  // The top-left corner of an outer window of that size centred in the area, kept inside the area.
  static QPoint CentredIn(const QRect& rArea, const QSize& rOuter);
  void FollowFrame();

  nglWindowSettings mSettings;
  QTimer* mpFrameWatch = nullptr;
  QMargins mFrame;
  int mFrameChecks = 0;
  QString mResourcePath;
  int mErrorCode = 0;
};
