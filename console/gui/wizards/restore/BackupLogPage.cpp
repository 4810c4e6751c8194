/*
 * Runs the restore wizard's page about the log tail. Two radio buttons choose between backing the
 * tail up now and discarding it. Back Up Now only emits BackupRequested, and hidden result widgets
 * stay hidden until ShowOutcome reveals them. Ask resets the page for a new database. CanLeave
 * allows leaving only once discard is chosen or a backup has succeeded, which it tells from
 * LabelNext being shown.
 */
#include "console/gui/wizards/restore/BackupLogPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/wizards/restore/RestoreGrid.h"

namespace console::gui::restore {

TBackupLogPage::TBackupLogPage(QWidget* Parent) : QWidget(Parent) {
  LabelInformation = NewLabel("LabelInformation", msg::kTailNotBackedUpYet, this);
  LabelInformation->setWordWrap(true);
  LabelHowToProceed = NewLabel("LabelHowToProceed", QStringLiteral("Choose how you would like to proceed:"), this);
  RadioButtonBackupLog = Named(
      new QRadioButton(QStringLiteral("Back up the transaction log before proceeding with the restore"), this),
      "RadioButtonBackupLog");
  // The backup option is chosen by default, so Back Up Now starts enabled.
  RadioButtonBackupLog->setChecked(true);
  RadioButtonDiscardLog = Named(
      new QRadioButton(QStringLiteral("Discard transactions in the tail of the transaction log (WITH REPLACE)"), this),
      "RadioButtonDiscardLog");
  btnBackupNow = Named(new QPushButton(QStringLiteral("Back &Up Now"), this), "btnBackupNow");
  LabelBackupLogResult = NewLabel("LabelBackupLogResult", QString(), this);
  LabelNext = NewLabel("LabelNext", QStringLiteral("Click 'Next' to proceed with the restore."), this);
  ImageBackupSuccessful = NewLabel("ImageBackupSuccessful", QString(), this);
  ImageBackupSuccessful->setPixmap(CommonResources().cxImageListInfo16.Image(0));
  ImageBackupError = NewLabel("ImageBackupError", QString(), this);
  ImageBackupError->setPixmap(CommonResources().cxImageListInfo16.Image(1));
  // The result icons and labels start hidden; ShowOutcome shows them and Ask hides them again.
  for (QLabel* hidden : {LabelBackupLogResult, LabelNext, ImageBackupSuccessful, ImageBackupError}) hidden->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LabelInformation);
  layout->addWidget(LabelHowToProceed);
  layout->addWidget(RadioButtonBackupLog);
  auto* now = new QHBoxLayout();
  now->addSpacing(20);
  now->addWidget(btnBackupNow);
  now->addStretch(1);
  layout->addLayout(now);
  layout->addWidget(RadioButtonDiscardLog);
  auto* result = new QHBoxLayout();
  result->addWidget(ImageBackupSuccessful);
  result->addWidget(ImageBackupError);
  result->addWidget(LabelBackupLogResult, 1);
  layout->addLayout(result);
  layout->addWidget(LabelNext);
  layout->addStretch(1);
  // Both radios are connected, and each switch fires toggled on both of them. The isEnabled check
  // keeps the button off once a successful backup has disabled the question.
  for (QRadioButton* radio : {RadioButtonBackupLog, RadioButtonDiscardLog})
    connect(radio, &QRadioButton::toggled, this, [this] {
      btnBackupNow->setEnabled(RadioButtonBackupLog->isChecked() && RadioButtonBackupLog->isEnabled());
      emit Changed();
    });
  connect(btnBackupNow, &QPushButton::clicked, this, [this] { emit BackupRequested(); });
}

void TBackupLogPage::EnableQuestion(bool On) {
  for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonBackupLog, btnBackupNow, RadioButtonDiscardLog,
                                                    LabelHowToProceed, LabelInformation})
    w->setEnabled(On);
}

void TBackupLogPage::Ask(const std::string& Database) {
  // A second Ask with the same name changes nothing, so a shown outcome stays; for example,
  // Ask("X") followed by Ask("X") keeps the page as it was.
  if (Database == FAskedAbout) return;
  FAskedAbout = Database;
  LabelInformation->setText(Q(Database) + QStringLiteral(" ") + msg::kTailNotBackedUpYet);
  // The question is re-enabled because a success for an earlier database disabled it.
  EnableQuestion(true);
  for (QWidget* w : std::initializer_list<QWidget*>{LabelNext, ImageBackupSuccessful, ImageBackupError, LabelBackupLogResult})
    w->hide();
  btnBackupNow->setEnabled(RadioButtonBackupLog->isChecked());
}

void TBackupLogPage::ChooseBackup() { RadioButtonBackupLog->setChecked(true); }

void TBackupLogPage::ShowOutcome(bool Succeeded) {
  // On failure the question stays enabled and LabelNext stays hidden, so the user can retry or
  // choose discard, and CanLeave stays false until discard is chosen.
  if (!Succeeded) {
    ImageBackupError->show();
    LabelBackupLogResult->setText(msg::kTailNotBackedUp);
  } else {
    ImageBackupSuccessful->show();
    // On success the question is disabled and LabelNext is shown, which is what CanLeave checks.
    EnableQuestion(false);
    LabelNext->show();
    LabelBackupLogResult->setText(msg::kTailBackedUp);
  }
  LabelBackupLogResult->show();
}

// LabelNext is shown only by a successful ShowOutcome and hidden again by Ask. isHidden is used
// rather than isVisible, so the answer holds even while the page itself is not shown.
bool TBackupLogPage::CanLeave() const { return RadioButtonDiscardLog->isChecked() || !LabelNext->isHidden(); }

}  // namespace console::gui::restore
