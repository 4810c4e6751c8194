// The wizard frame: skipped pages, the step caption, Back / Next / Finish, a failing page
// entry, the summary page, the keyboard (Enter, Esc, Tab, the first field) and F1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <stdexcept>

#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/wizards/WizardForm.h"

namespace console::gui {
namespace {

// Pages 0 "A", 1 "B" (skipped while its tag is 1), 2 "C" (Next needs Ready), 3 summary;
// each of the first three has a label and a field "EditA", "EditB", "EditC".
class TTestWizard : public TWizardForm {
 public:
  // The base class takes a help topic path; the F1 test only checks that a visible top-level
  // widget named HelpWindow appears.
  TTestWizard() : TWizardForm(QStringLiteral("/Creating Backups/Creating Backups.htm")) {
    // Each page gets its label before its field, so the field is the first thing on the page that
    // can take focus; the keyboard test expects focus to start there.
    for (const char* title : {"A", "B", "C"}) {
      auto* page = new QWidget();
      new QLabel(QStringLiteral("Name"), page);
      (new QLineEdit(page))->setObjectName(QStringLiteral("Edit") + QString::fromLatin1(title));
      AddPage(page, QString::fromLatin1(title));
    }
    // The summary page comes after the three pages, at index 3.
    AddSummaryPage(QStringLiteral("Review"));
    // With B skipped, four pages count as three ("Step 1 of 3"), and Next from A lands on index 2.
    SetPageTag(1, 1);
  }
  bool Ready = true;
  bool FailEntry = false;
  int Finished = 0;

 protected:
  // Only page 2 has a leave rule. The tests call UpdateButtons after changing Ready so that Next
  // shows the new value.
  bool CanLeavePage(int Index) const override { return Index != 2 || Ready; }
  void EnterPage(int Index) override {
    // The message is the text the failing-entry test expects in the message box. Throwing here
    // must leave the wizard on the page it was leaving.
    if (FailEntry && Index == 2) throw std::runtime_error("No filegroups");
  }
  // The tests only check that "General" appears in the summary and that its cursor starts at
  // position 0.
  void BuildSummary(QTextEdit* Summary) override {
    AddSummaryLine(Summary, QStringLiteral("General"), true);
    AddSummaryLine(Summary, QStringLiteral("Pages\t3"), false);
  }
  // Counting the calls lets the tests check that Finish runs exactly once. accept() makes result()
  // report Accepted.
  void Finish() override {
    ++Finished;
    accept();
  }
};

// The expected step caption, page title and enabled state of each of the three frame buttons.
struct TState {
  QString Step, Title;
  bool Back, Next, Finish;
};

// Widgets are looked up by object name, so those names are part of what the tests check.
void ExpectState(TTestWizard& Wizard, const TState& Want) {
  EXPECT_EQ(Wizard.findChild<QLabel*>("LabelStep")->text(), Want.Step);
  EXPECT_EQ(Wizard.findChild<QLabel*>("LabelTitle")->text(), Want.Title);
  EXPECT_EQ(Wizard.findChild<QPushButton*>("btnBack")->isEnabled(), Want.Back) << Want.Step.toStdString();
  EXPECT_EQ(Wizard.findChild<QPushButton*>("btnNext")->isEnabled(), Want.Next) << Want.Step.toStdString();
  EXPECT_EQ(Wizard.findChild<QPushButton*>("btnFinish")->isEnabled(), Want.Finish) << Want.Step.toStdString();
}

// A simulated click on a disabled button emits nothing, which the tests use to check that a
// disabled button has no effect.
void Press(QWidget& Wizard, const char* Name) {
  QTest::mouseClick(Wizard.findChild<QPushButton*>(Name), Qt::LeftButton);
}

TEST(WizardFormTest, SkippedPagesAreNeitherVisitedNorCountedAndTheButtonsFollowThePage) {
  TTestWizard wizard;
  wizard.show();
  ExpectState(wizard, {"Step 1 of 3", "A", false, true, false});
  Press(wizard, "btnNext");
  ExpectState(wizard, {"Step 2 of 3", "C", true, true, false});
  Press(wizard, "btnNext");
  ExpectState(wizard, {"Step 3 of 3", "Review", true, false, true});
  EXPECT_TRUE(wizard.EditConfirmation->toPlainText().contains("General"));
  // Position 0 means the summary is shown from its top.
  EXPECT_EQ(wizard.EditConfirmation->textCursor().position(), 0);
  EXPECT_EQ(wizard.focusWidget(), wizard.btnFinish);
  Press(wizard, "btnBack");
  ExpectState(wizard, {"Step 2 of 3", "C", true, true, false});

  wizard.Ready = false;  // the page's rule: Next waits for it
  wizard.UpdateButtons();
  ExpectState(wizard, {"Step 2 of 3", "C", true, false, false});
  wizard.Ready = true;

  // Tag 0 brings B back, so Back from C now stops at B and the count grows to 4.
  wizard.SetPageTag(1, 0);  // the skipped page comes in between
  Press(wizard, "btnBack");
  ExpectState(wizard, {"Step 2 of 4", "B", true, true, false});
  Press(wizard, "btnBack");
  ExpectState(wizard, {"Step 1 of 4", "A", false, true, false});
  Press(wizard, "btnBack");  // nothing before the first page
  EXPECT_EQ(wizard.ActivePage(), 0);
  // With B shown, three Nexts go A, B, C, then the summary at index 3.
  Press(wizard, "btnNext");
  Press(wizard, "btnNext");
  Press(wizard, "btnNext");
  Press(wizard, "btnFinish");
  EXPECT_EQ(wizard.Finished, 1);
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

TEST(WizardFormTest, ThePageStaysWhenEnteringTheNextOneFailsAndTheErrorIsShown) {
  TTestWizard wizard;
  wizard.FailEntry = true;
  wizard.show();
  // The message box is answered in advance so the test does not block. AnsweredTexts records the
  // text that was shown.
  SetNextAnswer(QMessageBox::Ok);
  Press(wizard, "btnNext");
  EXPECT_EQ(wizard.ActivePage(), 0);
  ExpectState(wizard, {"Step 1 of 3", "A", false, true, false});
  ASSERT_FALSE(AnsweredTexts().isEmpty());
  EXPECT_EQ(AnsweredTexts().last(), "No filegroups");
}

TEST(WizardFormTest, AFirstPageThatIsSkippedStartsTheWizardOnTheNextShownPage) {
  TTestWizard wizard;
  // With both A and B skipped, only C and the summary count, so the wizard opens at index 2 on
  // step 1 of 2.
  wizard.SetPageTag(0, 1);
  wizard.show();
  EXPECT_EQ(wizard.ActivePage(), 2);
  ExpectState(wizard, {"Step 1 of 2", "C", false, true, false});
}

TEST(WizardFormTest, EscClosesWithoutFinishingAndF1OpensTheHelpTopic) {
  TTestWizard wizard;
  wizard.show();
  // Key events need an exposed window to be delivered.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  QTest::keyClick(&wizard, Qt::Key_F1);
  QWidget* help = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == "HelpWindow" && window->isVisible()) help = window;
  ASSERT_NE(help, nullptr);
  help->close();
  // Esc rejects the dialog, and Finish is never called.
  QTest::keyClick(&wizard, Qt::Key_Escape);
  EXPECT_FALSE(wizard.isVisible());
  EXPECT_EQ(wizard.result(), QDialog::Rejected);
  EXPECT_EQ(wizard.Finished, 0);
}

TEST(WizardFormTest, EnterPressesNextThenFinishFromAFieldEachPageStartsOnItsFieldAndTheSummaryTakesNoTab) {
  TTestWizard wizard;
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  EXPECT_EQ(wizard.focusWidget(), wizard.findChild<QLineEdit*>("EditA"));
  // Return in a line edit presses Next, and the skipped B is passed over.
  QTest::keyClick(wizard.focusWidget(), Qt::Key_Return);
  EXPECT_EQ(wizard.ActivePage(), 2);
  EXPECT_EQ(wizard.focusWidget(), wizard.findChild<QLineEdit*>("EditC"));
  wizard.Ready = false;  // a disabled Next: Enter does nothing
  wizard.UpdateButtons();
  // Keypad Enter is checked as well as Return.
  QTest::keyClick(wizard.focusWidget(), Qt::Key_Enter);
  EXPECT_EQ(wizard.ActivePage(), 2);
  wizard.Ready = true;
  wizard.UpdateButtons();
  QTest::keyClick(wizard.focusWidget(), Qt::Key_Enter);
  ASSERT_EQ(wizard.ActivePage(), 3);
  // Repeated Tabs must never land on the summary text.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(wizard.focusWidget(), Qt::Key_Tab);
    EXPECT_NE(wizard.focusWidget(), wizard.EditConfirmation) << "Tab " << i;
  }
  // The focus after the Tab loop is not fixed, so Return is sent straight to Back.
  QTest::keyClick(wizard.btnBack, Qt::Key_Return);  // a focused button presses itself
  EXPECT_EQ(wizard.ActivePage(), 2);
  // From C, the first Return goes to the summary and the second presses Finish.
  QTest::keyClick(wizard.focusWidget(), Qt::Key_Return);
  QTest::keyClick(wizard.focusWidget(), Qt::Key_Return);
  EXPECT_EQ(wizard.Finished, 1);
  EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace console::gui
