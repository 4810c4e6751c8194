// The backup wizard's page of the backup file and what follows the backup.
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/wizards/backup/PageItems.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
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
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "console/core/NodeControl.h"
#include "console/gui/widgets/CompressionList.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/model/JobPassword.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/TaskSteps.h"

namespace console::gui {

using namespace backup;

QWidget* TBackupWizardForm::MakeSettingPage() {
  auto* page = new QWidget();
  EditBackupFolder = Named(new QLineEdit(), "EditBackupFolder");
  EditBackupFile = Named(new QLineEdit(), "EditBackupFile");
  CheckBoxOverwrite = Named(new QCheckBox(QStringLiteral("Overwrite an existing backup file of the same name")), "CheckBoxOverwrite");
  CheckBoxDeleteOld = Named(new QCheckBox(msg::kDeleteOldBackups), "CheckBoxDeleteOld");
  CheckBoxDeleteOld->setToolTip(msg::kDeleteOldPromise);
  EditDeleteTime = Named(new QSpinBox(), "EditDeleteTime");
  EditDeleteTime->setRange(1, 9999);
  ComboBoxTimeUnit = MakeCombo("ComboBoxTimeUnit", {QStringLiteral("Hours"), QStringLiteral("Days"),
                                                    QStringLiteral("Weeks"), QStringLiteral("Months")});
  CheckBoxVerify = Named(new QCheckBox(QStringLiteral("Verify Backup file")), "CheckBoxVerify");
  CheckBoxCopyTo = Named(new QCheckBox(QStringLiteral("Copy backup to folder")), "CheckBoxCopyTo");
  EditCopyTo = Named(new QLineEdit(), "EditCopyTo");
  btnBackupFolder = Named(new QPushButton(QStringLiteral("...")), "btnBackupFolder");
  btnCopyToFolder = Named(new QPushButton(QStringLiteral("...")), "btnCopyToFolder");
  for (QPushButton* button : {btnBackupFolder, btnCopyToFolder}) button->setFixedWidth(32);
  CheckBoxSendMail = Named(new QCheckBox(QStringLiteral("Send Email notification")), "CheckBoxSendMail");
  EditMailTo = Named(new QLineEdit(), "EditMailTo");
  CheckBoxSendOnFailure = Named(new QCheckBox(QStringLiteral("Send on failure only")), "CheckBoxSendOnFailure");

  auto* file = new QGroupBox(QStringLiteral("Backup file"));
  auto* fileLayout = new QGridLayout(file);
  fileLayout->addWidget(new QLabel(QStringLiteral("Folder")), 0, 0);
  fileLayout->addWidget(EditBackupFolder, 0, 1);
  fileLayout->addWidget(btnBackupFolder, 0, 2);
  fileLayout->addWidget(new QLabel(QStringLiteral("Filename")), 1, 0);
  fileLayout->addWidget(EditBackupFile, 1, 1, 1, 2);
  fileLayout->addWidget(CheckBoxOverwrite, 2, 0, 1, 2);
  fileLayout->addWidget(CheckBoxDeleteOld, 3, 0, 1, 2);
  auto* age = new QHBoxLayout();
  auto* olderThan = Named(new QLabel(msg::kDeleteOldAge), "LabelDeleteOld");
  olderThan->setToolTip(msg::kDeleteOldPromise);
  age->addWidget(olderThan);
  age->addWidget(EditDeleteTime);
  age->addWidget(ComboBoxTimeUnit);
  age->addStretch(1);
  fileLayout->addLayout(age, 4, 1, 1, 2);
  auto* completion = new QGroupBox(QStringLiteral("On completion"));
  auto* completionLayout = new QGridLayout(completion);
  completionLayout->addWidget(CheckBoxVerify, 0, 0, 1, 2);
  completionLayout->addWidget(CheckBoxCopyTo, 1, 0);
  completionLayout->addWidget(EditCopyTo, 1, 1);
  completionLayout->addWidget(btnCopyToFolder, 1, 2);
  completionLayout->addWidget(CheckBoxSendMail, 2, 0, 1, 2);
  auto* sendTo = Named(new QLabel(QStringLiteral("Send to")), "LabelSendTo");
  completionLayout->addWidget(sendTo, 3, 0, Qt::AlignRight);
  completionLayout->addWidget(EditMailTo, 3, 1, 1, 2);
  completionLayout->addWidget(CheckBoxSendOnFailure, 4, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(file);
  layout->addWidget(completion);
  layout->addStretch(1);

  for (QLineEdit* edit : {EditBackupFolder, EditBackupFile, EditCopyTo, EditMailTo})
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(EditDeleteTime->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  for (QCheckBox* box : {CheckBoxDeleteOld, CheckBoxCopyTo, CheckBoxSendMail, CheckBoxSendOnFailure})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(btnBackupFolder, &QPushButton::clicked, this, [this] { BrowseFolder(EditBackupFolder); });
  connect(btnCopyToFolder, &QPushButton::clicked, this, [this] { BrowseFolder(EditCopyTo); });
  return page;
}

void TBackupWizardForm::BrowseFolder(QLineEdit* Edit) {
  jobs::TServerInfo* server = SelectedServer();
  if (!server) return;
  if (const std::optional<std::string> folder = SelectServerFolder(this, *server, U(Edit->text())))
    Edit->setText(Q(*folder));
}


}  // namespace console::gui
