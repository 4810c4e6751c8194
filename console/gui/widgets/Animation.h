#pragma once
// The one busy animation of the console: a 32 x 32 picture that moves on every 100 ms in
// every registered paint box (the title of each running progress window, the closing
// dialog, the busy panels). Qt draws only on the UI thread, so the animation is one UI
// timer that asks each registered box to repaint; a box is never drawn after it was
// removed, and no frame overlaps other painting.
//
// REQUIRES: the UI thread.
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

namespace console::gui {

// A picture area: shows the animation while registered, else what OnPaint draws.
class TPaintBox : public QWidget {
  Q_OBJECT
 public:
  explicit TPaintBox(QWidget* Parent = nullptr);
  ~TPaintBox() override;
  std::function<void(QPainter&)> OnPaint;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TInProgressThread : public QObject {
  Q_OBJECT
 public:
  // Registers a box unless it is registered already.
  void AddPaintBox(TPaintBox* Box);
  // Removes every registration of the box.
  void RemovePaintBox(TPaintBox* Box);
  bool IsRegistered(const TPaintBox* Box) const;
  int RegisteredCount() const { return static_cast<int>(FPaintBoxes.size()); }
  int Frame() const { return FFrame; }
  // Starts and stops the frames (the main window's first activation and closing).
  void Resume();
  void Terminate();
  bool Running() const { return FTimer.isActive(); }
  // True while a frame is being drawn; frames are drawn on the UI thread, so a caller
  // there never sees it set. Kept for the release rule that tests it.
  bool Painting() const { return FPainting; }

 private:
  friend TInProgressThread& InProgressThread();
  TInProgressThread();
  void NextFrame();
  QTimer FTimer;
  int FFrame = 0;
  std::vector<TPaintBox*> FPaintBoxes;
  bool FPainting = false;
};

TInProgressThread& InProgressThread();

}  // namespace console::gui
