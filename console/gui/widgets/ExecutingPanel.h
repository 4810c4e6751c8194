#pragma once
// The busy panel a dialog shows over itself while a slow call runs: the animation and a
// message, centred in its parent (FTopOffset added to the top). Created hidden and
// inactive. REQUIRES: the UI thread.
#include <QFrame>

class QLabel;

namespace console::gui {

class TPaintBox;

class TExecutingPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TExecutingPanel(QWidget* Parent);
  ~TExecutingPanel() override;

  QString FMessage;
  int FTopOffset = 0;
  bool Active() const { return FActive; }
  // Shows or hides the panel, registering its picture with the animation; the pending
  // events run once so that the panel is drawn before the slow call that follows.
  void SetActive(bool Value);

 private:
  QLabel* FLabel;
  TPaintBox* FPaintBox;
  bool FActive = false;
};

}  // namespace console::gui
