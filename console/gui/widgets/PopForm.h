#pragma once
// The completion pop-up: a small window that slides in at the bottom right of the work
// area, stays StayTime ms and slides out. A click hides it when ClickHide is set; the
// close box at its top right hides it at once. Its Detail link fires OnTitleClick.
// REQUIRES: the UI thread.
#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QPropertyAnimation;

namespace console::gui {

class TPopForm;

// The pop-up's window; created and shown by TPopForm.
class TfrmPopForm : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmPopForm(TPopForm& Owner);
  QLabel* lbl_title;
  QLabel* lbl_text;
  QLabel* LabelDetail;

  void ShowSliding();
  void HideSliding();
  bool Shown() const { return FShown; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  friend class TPopForm;
  void Tick();
  void Finish();
  TPopForm& FOwner;
  QTimer FTimer;
  qint64 FShownAt = 0;
  bool FClosedByCloseBox = false;
  bool FShown = false;  // from Popup until it has hidden
  QPropertyAnimation* FSlide = nullptr;
};

class TPopForm : public QObject {
  Q_OBJECT
 public:
  explicit TPopForm(QObject* Parent = nullptr);
  ~TPopForm() override;

  int AnimateTime = 400;
  int StayTime = 2000;
  int PositionX = 0;
  int PositionY = 0;
  bool AutoPosition = true;
  bool ClickHide = false;
  QString Title;
  QString MessageText;
  QFont TitleFont;
  QFont MessageFont;
  QColor FontColour{0, 0, 128};
  std::function<void()> OnTitleClick, OnClick, OnDblClick, OnClose, OnShow;

  void Popup();
  void Close();
  // From Popup until the window has hidden.
  bool Showing() const { return FWindow && FWindow->Shown(); }
  TfrmPopForm* Window() const { return FWindow; }

 private:
  TfrmPopForm* FWindow;
};

}  // namespace console::gui
