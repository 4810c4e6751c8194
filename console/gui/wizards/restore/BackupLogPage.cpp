// The restore wizard's page for the tail of the destination's log.
#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/gui/wizards/restore/RestoreGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

#include "console/core/NodeControl.h"
#include "console/core/ProgressText.h"
#include "console/core/RestoreChain.h"
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/widgets/DateTimeFields.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {

using namespace restore;

void TRestoreWizardForm::BuildBackupLogPage() {
  auto* page = new QWidget();
  LabelInforamtion = NewLabel("LabelInforamtion", msg::kTailNotBackedUpYet, page);
  LabelInforamtion->setWordWrap(true);
  LabelHowToProceed = NewLabel("LabelHowToProceed", QStringLiteral("Choose how you would like to proceed:"), page);
  RadioButtonBackupLog = Named(
      new QRadioButton(QStringLiteral("Back up the transaction log before proceeding with the restore"), page),
      "RadioButtonBackupLog");
  RadioButtonBackupLog->setChecked(true);
  RadioButtonDiscardLog = Named(
      new QRadioButton(QStringLiteral("Discard transactions in the tail of the transaction log (WITH REPLACE)"), page),
      "RadioButtonDiscardLog");
  btnBackupNow = Named(new QPushButton(QStringLiteral("Back &Up Now"), page), "btnBackupNow");
  LabelBackupLogResult = NewLabel("LabelBackupLogResult", QString(), page);
  LabelNext = NewLabel("LabelNext", QStringLiteral("Click 'Next' to proceed with the restore."), page);
  ImageBackupSuccessful = NewLabel("ImageBackupSuccessful", QString(), page);
  ImageBackupSuccessful->setPixmap(CommonResources().cxImageListInfo16.Image(0));
  ImageBackupError = NewLabel("ImageBackupError", QString(), page);
  ImageBackupError->setPixmap(CommonResources().cxImageListInfo16.Image(1));
  for (QLabel* hidden : {LabelBackupLogResult, LabelNext, ImageBackupSuccessful, ImageBackupError}) hidden->hide();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(LabelInforamtion);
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
  AddPage(page, msg::kRestoreTitleBackupLog);
  for (QRadioButton* radio : {RadioButtonBackupLog, RadioButtonDiscardLog})
    connect(radio, &QRadioButton::toggled, this, [this] {
      btnBackupNow->setEnabled(RadioButtonBackupLog->isChecked() && RadioButtonBackupLog->isEnabled());
      UpdateButtons();
    });
  connect(btnBackupNow, &QPushButton::clicked, this, [this] { BackupNow(); });
}

void TRestoreWizardForm::EnterBackupLog() {
  const std::string name = DestinationName();
  if (name == FLastTailLogDatabase) return;
  FLastTailLogDatabase = name;
  LabelInforamtion->setText(Q(name) + QStringLiteral(" ") + msg::kTailNotBackedUpYet);
  for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonBackupLog, btnBackupNow, RadioButtonDiscardLog,
                                                    LabelHowToProceed, LabelInforamtion})
    w->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{LabelNext, ImageBackupSuccessful, ImageBackupError, LabelBackupLogResult})
    w->hide();
  btnBackupNow->setEnabled(RadioButtonBackupLog->isChecked());
  UpdateButtons();
}

void TRestoreWizardForm::BackupNow() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server) return;
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    FKnownBackups = server->FHistory ? BackupSetIDs(*server->FHistory, DestinationName()) : std::vector<std::string>();
  }
  FTailLog = {};
  if (FTailLogBackup(this, *server, DestinationName(), *this)) setEnabled(false);
}

void TRestoreWizardForm::PostMessage(unsigned Message, std::intptr_t, std::intptr_t LParam) {
  if (Message != jobs::WM_TASKCLOSED) return;
  QMetaObject::invokeMethod(this, [this, LParam] { TailLogClosed(LParam); }, Qt::QueuedConnection);
}

void TRestoreWizardForm::TailLogClosed(std::intptr_t LParam) {
  if (LParam != 0) {
    ImageBackupError->show();
    LabelBackupLogResult->setText(msg::kTailNotBackedUp);
  } else {
    ImageBackupSuccessful->show();
    for (QWidget* w : std::initializer_list<QWidget*>{RadioButtonBackupLog, btnBackupNow, RadioButtonDiscardLog,
                                                      LabelHowToProceed, LabelInforamtion})
      w->setEnabled(false);
    LabelNext->show();
    LabelBackupLogResult->setText(msg::kTailBackedUp);
  }
  LabelBackupLogResult->show();
  setEnabled(true);
  if (LParam == 0) AddTailLogFile();
  UpdateButtons();
}

// The tail just backed up is kept. It joins the set, to restore last, only when the set
// ends at the latest point (the backup right before the tail); a set that ends earlier
// restores to its own point, as the tail would replay what the restore is to undo.
void TRestoreWizardForm::AddTailLogFile() {
  jobs::TServerInfo* server = ActiveServer();
  if (!server || !server->FHistory) return;
  jobs::TRestoreFileList& files = ActiveFiles();
  const jobs::TRestoreFileInfo* newest = nullptr;
  for (int i = 0; i < files.Count(); ++i) {
    const jobs::TRestoreFileInfo* file = files.Items(i);
    if (file->FSelected && (!newest || newest->IsBefore(*file))) newest = file;
  }
  bool continues = false;
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    const int tail = FindNewLogBackup(*server->FHistory, DestinationName(), FKnownBackups);
    if (tail < 0) return;
    FTailLog = {DestinationName(), server->FHistory->Items(tail)->FBackup.FileName};
    continues = newest && TailContinuesRestore(*server->FHistory, tail, newest->FSourceFile);
  }
  if (continues) AddFiles({FTailLog.File}, files, ActiveGrid());
}

}  // namespace console::gui
