/*
 * Draws the console's busy animation in every registered TPaintBox. A box shows the current frame
 * of the executing pictures while registered with the single TInProgressThread, else what its
 * OnPaint draws. The object's timer advances the frame every 100 ms and asks each registered box
 * to repaint; a box unregisters itself when destroyed, so no update reaches a deleted box.
 */
#include "console/gui/widgets/Animation.h"

#include <QPainter>
#include <algorithm>

#include "console/gui/widgets/ImageLists.h"

namespace console::gui {

TPaintBox::TPaintBox(QWidget* Parent) : QWidget(Parent) { setFixedSize(32, 32); }

// Unregisters the box so later frames never call update on it.
TPaintBox::~TPaintBox() { InProgressThread().RemovePaintBox(this); }

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (InProgressThread().IsRegistered(this)) {
    CommonResources().ImageListExecuting.Draw(painter, 0, 0, InProgressThread().Frame());
  } else if (OnPaint) {
    OnPaint(painter);
  }
}

TInProgressThread::TInProgressThread() {
  FTimer.setInterval(100);
  connect(&FTimer, &QTimer::timeout, this, [this] { NextFrame(); });
}

void TInProgressThread::AddPaintBox(TPaintBox* Box) {
  if (!Box || IsRegistered(Box)) return;
  FPaintBoxes.push_back(Box);
  // Repaints at once so the box switches to the animation without waiting for the next frame.
  Box->update();
}

void TInProgressThread::RemovePaintBox(TPaintBox* Box) {
  const auto end = std::remove(FPaintBoxes.begin(), FPaintBoxes.end(), Box);
  // Repaints only when the box was registered, so it falls back to its OnPaint drawing.
  if (end == FPaintBoxes.end()) return;
  FPaintBoxes.erase(end, FPaintBoxes.end());
  Box->update();
}

bool TInProgressThread::IsRegistered(const TPaintBox* Box) const {
  return std::find(FPaintBoxes.begin(), FPaintBoxes.end(), Box) != FPaintBoxes.end();
}

void TInProgressThread::Resume() { FTimer.start(); }
void TInProgressThread::Terminate() { FTimer.stop(); }

void TInProgressThread::NextFrame() {
  // Wraps the frame index around the number of pictures, e.g. with 8 pictures frame 7 is followed
  // by frame 0.
  FFrame = (FFrame + 1) % CommonResources().ImageListExecuting.Count();
  FPainting = true;
  for (auto it = FPaintBoxes.rbegin(); it != FPaintBoxes.rend(); ++it) (*it)->update();
  FPainting = false;
}

TInProgressThread& InProgressThread() {
  static TInProgressThread* thread = new TInProgressThread();  // lives to the end of the process
  return *thread;
}

}  // namespace console::gui
