// The shared animation, the busy panel, the closing dialog and the picture lists.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "console/core/Geometry.h"
#include "console/gui/widgets/Animation.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/frame/WaitForCloseForm.h"

namespace console::gui {
namespace {

// InProgressThread() gives the shared animation, which other tests may already have filled, so
// every count here is compared with the value read at the start and never with zero.
TEST(AnimationTest, ABoxRegisteredTwiceIsDrawnOnceAndOneRemovalEndsIt) {
  TInProgressThread& animation = InProgressThread();
  const int before = animation.RegisteredCount();
  TPaintBox box;
  animation.AddPaintBox(&box);
  // Adding the same box a second time leaves a single entry, so one RemovePaintBox call is enough
  // to take it out.
  animation.AddPaintBox(&box);
  EXPECT_EQ(animation.RegisteredCount(), before + 1);
  animation.RemovePaintBox(&box);
  EXPECT_FALSE(animation.IsRegistered(&box));
  {
    // The inner block destroys gone while it is still registered; the count going back to before
    // shows that the box's destructor takes it off the list.
    TPaintBox gone;
    animation.AddPaintBox(&gone);
  }
  EXPECT_EQ(animation.RegisteredCount(), before);  // a destroyed box is never drawn again

  // Resume makes the frame counter move. The wait allows 2000 ms for Frame() to change from the
  // value read just before, and Terminate then stops the animation so later tests are not
  // affected.
  animation.Resume();
  const int frame = animation.Frame();
  EXPECT_TRUE(QTest::qWaitFor([&] { return animation.Frame() != frame; }, 2000));
  animation.Terminate();
}

TEST(AnimationTest, TheBusyPanelRegistersOnceAndCentresItselfInItsParent) {
  QWidget parent;
  parent.resize(150, 300);
  // The expected position implies a panel 210 by 50 that is centred in its parent and then moved
  // down by FTopOffset.
  TExecutingPanel panel(&parent);
  panel.FMessage = "Checking password...";
  panel.FTopOffset = 7;
  panel.SetActive(false);  // inactive already: nothing happens
  EXPECT_FALSE(panel.isVisibleTo(&parent));
  const int before = InProgressThread().RegisteredCount();
  // Activating twice must register only once. The matching SetActive(false) must bring the count
  // back to before.
  panel.SetActive(true);
  panel.SetActive(true);
  EXPECT_EQ(InProgressThread().RegisteredCount(), before + 1);
  // The y value works out as (300 - 50) / 2 + 7 = 125 + 7 = 132.
  EXPECT_EQ(panel.pos(), QPoint((150 - 210) / 2, (300 - 50) / 2 + 7));  // truncated toward zero: -30
  EXPECT_EQ(panel.findChild<QLabel*>("ExecutingLabel")->text(), "Checking password...");
  panel.SetActive(false);
  EXPECT_EQ(InProgressThread().RegisteredCount(), before);
}

// Each exec() runs a modal loop, so every action is queued with a zero-delay singleShot and runs
// inside that loop. Cancel and reject both give kStayOpen; only CloseNothingLeft gives
// kNothingLeft.
TEST(AnimationTest, TheClosingDialogNamesTheProductAndItsButtonsKeepTheConsoleOpen) {
  TWaitForCloseForm form;
  EXPECT_EQ(form.windowTitle(), "Arkwell Manager - Closing");
  EXPECT_EQ(form.findChild<QLabel*>("LabelTitle")->text(),
            "Arkwell Manager is finishing the following tasks, and will then close.");
  form.AddTask("SQL01: Backup - In Progress");
  EXPECT_EQ(form.Tasks(), QStringList{"SQL01: Backup - In Progress"});
  QTimer::singleShot(0, &form, [&] { QTest::mouseClick(form.findChild<QPushButton*>("btnCancel"), Qt::LeftButton); });
  EXPECT_EQ(form.exec(), TWaitForCloseForm::kStayOpen);
  QTimer::singleShot(0, &form, [&] { form.reject(); });
  EXPECT_EQ(form.exec(), TWaitForCloseForm::kStayOpen);
  QTimer::singleShot(0, &form, [&] { form.CloseNothingLeft(); });
  EXPECT_EQ(form.exec(), TWaitForCloseForm::kNothingLeft);
}

TEST(AnimationTest, ThePictureListsHaveTheirSizesCountsAndBusyOffset) {
  const TCommonResourceModule& common = CommonResources();
  const TResourceModule& module = Resources();
  EXPECT_EQ(common.ImageListExecuting.Count(), 26);
  EXPECT_EQ(common.ImageListExecuting.Image(25).size(), QSize(32, 32));
  EXPECT_EQ(common.ImageListInProgress.Count(), 7);
  EXPECT_EQ(common.cxImageListInfo32.Count(), 13);
  // The tree list's count is written as 17 plus 26, the size of ImageListExecuting, and the busy
  // list's Tag holds the same 17.
  EXPECT_EQ(module.cxImageListTree.Count(), 17 + 26);
  EXPECT_EQ(common.cxImageListBusy.Tag, 17);
  EXPECT_EQ(module.ImageListButton.Image(1).size(), QSize(19, 14));
  EXPECT_EQ(module.ImageListNode.Image(0).size(), QSize(9, 9));
  // An index past the end yields a null pixmap and does not fail.
  EXPECT_TRUE(module.cxImageListTree.Image(99).isNull());
  // Entries 1 and 3 must differ, which shows the list is not one picture repeated.
  EXPECT_NE(module.cxImageListTree.Image(1).toImage(), module.cxImageListTree.Image(3).toImage());
}

// ShortenTextToWidth takes the measuring function as an argument, so the test can measure with the
// application font exactly as a widget would.
TEST(AnimationTest, ShortenTextToWidthMeasuresWithTheFont) {
  const QFontMetrics metrics(QApplication::font());
  const auto width = [&](const std::string& s) { return metrics.horizontalAdvance(QString::fromStdString(s)); };
  const std::string text = "A rather long database name that does not fit";
  const std::string shortened = ShortenTextToWidth(text, 120, width);
  ASSERT_GT(shortened.size(), 3u);
  EXPECT_EQ(shortened.substr(shortened.size() - 3), "...");
  // The shortened text, ellipsis included, must be strictly narrower than 120.
  EXPECT_LT(width(shortened), 120);
  EXPECT_EQ(ShortenTextToWidth("ok", 500, width), "ok");
  // When the width is one pixel less than "..." alone, nothing fits, not even the ellipsis, and
  // the result is empty.
  EXPECT_EQ(ShortenTextToWidth(text, width("...") - 1, width), "");
}

}  // namespace
}  // namespace console::gui
