/*
 * Builds the backup wizard's settings page, fills it from a stored backup through Load, and copies
 * it back into the wizard's choices through FillChoices. Every line edit, the delete-age field and
 * four of the check boxes emit Changed. Those four boxes also rerun UpdateEnabling, so a field
 * that follows a box is enabled only while that box is checked. OfferMail decides whether the mail
 * box may be used, and Load respects that decision. The two "..." buttons ask the server callback
 * for a server at click time and put the browsed folder into their line edit.
 */
#include "console/gui/wizards/backup/SettingPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/wizards/backup/PageItems.h"

namespace console::gui::backup {
namespace {

// The field shows a number inside its range (while its text is empty or out of range
// the spin box keeps its last valid value, so value() alone does not tell).
bool ShowsValidCount(const QSpinBox* Count) {
  bool number = false;
  // cleanText drops any prefix or suffix, and toInt sets number only when the whole text parses,
  // so an empty text or "12a" gives false.
  const int value = Count->cleanText().toInt(&number);
  // value() alone is not enough, because the spin box keeps its last valid value while the typed
  // text is empty or invalid. For example, with the range 1..9999, the text "" or "0" gives false
  // even though value() may still return 5.
  return number && value >= Count->minimum() && value <= Count->maximum() && value == Count->value();
}

}  // namespace

TSettingPage::TSettingPage(std::function<jobs::TServerInfo*()> Server, QWidget* Parent)
    : QWidget(Parent), FServer(std::move(Server)) {
  EditBackupFolder = Named(new QLineEdit(), "EditBackupFolder");
  EditBackupFile = Named(new QLineEdit(), "EditBackupFile");
  CheckBoxOverwrite = Named(new QCheckBox(QStringLiteral("Overwrite an existing backup file of the same name")), "CheckBoxOverwrite");
  CheckBoxDeleteOld = Named(new QCheckBox(msg::kDeleteOldBackups), "CheckBoxDeleteOld");
  CheckBoxDeleteOld->setToolTip(msg::kDeleteOldPromise);
  EditDeleteTime = Named(new QSpinBox(), "EditDeleteTime");
  // ShowsValidCount checks the typed text against this same range. setValue in Load clamps a
  // stored count into it, so a stored 0 shows as 1.
  EditDeleteTime->setRange(1, 9999);
  // The combo's index, not its text, is exchanged with BackupDeleteOptions in Load and with
  // DeleteUnit in FillChoices, so the order of these four items is part of that exchange.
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
  // UpdateEnabling finds this label with findChild by the name given here, since no field keeps
  // it. It shares the delete box's tooltip.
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
  // UpdateEnabling looks this label up by name as well, so that it follows the mail box.
  auto* sendTo = Named(new QLabel(QStringLiteral("Send to")), "LabelSendTo");
  completionLayout->addWidget(sendTo, 3, 0, Qt::AlignRight);
  completionLayout->addWidget(EditMailTo, 3, 1, 1, 2);
  completionLayout->addWidget(CheckBoxSendOnFailure, 4, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(file);
  layout->addWidget(completion);
  layout->addStretch(1);

  // Changed fires on every keystroke, not only when an edit is finished.
  for (QLineEdit* edit : {EditBackupFolder, EditBackupFile, EditCopyTo, EditMailTo})
    connect(edit, &QLineEdit::textChanged, this, [this] { emit Changed(); });
  // The spin box's inner line edit is watched instead of valueChanged. Changed then also fires
  // while the text is empty or out of range and the value has not moved, and FillChoices reports
  // DeleteCount as empty in that state.
  connect(EditDeleteTime->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [this] { emit Changed(); });
  // CheckBoxOverwrite and CheckBoxVerify are not connected, so toggling them emits no Changed. For
  // the four boxes here, enabling is updated before Changed, so listeners already see the new
  // enabled state.
  for (QCheckBox* box : {CheckBoxDeleteOld, CheckBoxCopyTo, CheckBoxSendMail, CheckBoxSendOnFailure})
    connect(box, &QCheckBox::toggled, this, [this] {
      UpdateEnabling();
      emit Changed();
    });
  connect(btnBackupFolder, &QPushButton::clicked, this, [this] { BrowseFolder(EditBackupFolder); });
  connect(btnCopyToFolder, &QPushButton::clicked, this, [this] { BrowseFolder(EditCopyTo); });
}

// Signals are not blocked here, so each setText, and each setChecked that changes a state, emits
// Changed along the way. The toggled boxes also run UpdateEnabling.
void TSettingPage::Load(const jobs::TBackupInfo& Source) {
  EditBackupFolder->setText(Q(Source.BackupFolder));
  EditBackupFile->setText(Q(Source.BackupFilename));
  CheckBoxOverwrite->setChecked(Source.OverwriteExistFile);
  CheckBoxDeleteOld->setChecked(Source.BackupDelete);
  EditDeleteTime->setValue(Source.BackupDeleteHours);
  ComboBoxTimeUnit->setCurrentIndex(Source.BackupDeleteOptions);
  CheckBoxVerify->setChecked(Source.VerifyFile);
  // The stored SendMail takes effect only while OfferMail leaves the box enabled. With mail
  // disabled, the box stays unchecked whatever Source holds.
  CheckBoxSendMail->setChecked(Source.SendMail && CheckBoxSendMail->isEnabled());
  EditMailTo->setText(Q(Source.SendTo));
  CheckBoxSendOnFailure->setChecked(Source.SendOnFailure);
  CheckBoxCopyTo->setChecked(Source.CopyTo);
  EditCopyTo->setText(Q(Source.CopyToFolder));
}

// Each widget is copied as it is, including fields whose box is unchecked; for example,
// CopyToFolder is copied even while CopyTo is off.
void TSettingPage::FillChoices(TBackupWizardChoices& c) const {
  c.BackupFolder = U(EditBackupFolder->text());
  c.BackupFilename = U(EditBackupFile->text());
  c.Overwrite = CheckBoxOverwrite->isChecked();
  c.DeleteOld = CheckBoxDeleteOld->isChecked();
  // DeleteCount is empty unless the field shows a valid count, so an emptied field yields nullopt
  // rather than the spin box's stale value.
  c.DeleteCount = ShowsValidCount(EditDeleteTime) ? std::optional<int>(EditDeleteTime->value()) : std::nullopt;
  // DeleteUnit is the combo index 0..3, or -1 when no item is current.
  c.DeleteUnit = ComboBoxTimeUnit->currentIndex();
  c.Verify = CheckBoxVerify->isChecked();
  c.CopyTo = CheckBoxCopyTo->isChecked();
  c.CopyToFolder = U(EditCopyTo->text());
  c.SendMail = CheckBoxSendMail->isChecked();
  c.SendTo = U(EditMailTo->text());
  c.SendOnFailure = CheckBoxSendOnFailure->isChecked();
}

// Disabling the box also clears its check, which fires toggled and so runs UpdateEnabling and
// emits Changed. Enabling it leaves the check as it was.
void TSettingPage::OfferMail(bool Possible) {
  CheckBoxSendMail->setEnabled(Possible);
  if (!Possible) CheckBoxSendMail->setChecked(false);
}

// Only the check boxes are read. The constructor never calls this method, so every field starts
// enabled until a tracked box toggles or a caller runs it.
void TSettingPage::UpdateEnabling() {
  const bool deleteOld = CheckBoxDeleteOld->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{findChild<QLabel*>(QStringLiteral("LabelDeleteOld")),
                                                          EditDeleteTime, ComboBoxTimeUnit})
    widget->setEnabled(deleteOld);
  // The copy folder and its browse button follow CheckBoxCopyTo.
  EditCopyTo->setEnabled(CheckBoxCopyTo->isChecked());
  btnCopyToFolder->setEnabled(CheckBoxCopyTo->isChecked());
  const bool mail = CheckBoxSendMail->isChecked();
  // The address field and the failure-only box follow the mail box. Because OfferMail(false)
  // unchecks that box, it greys them too.
  for (QWidget* widget : std::initializer_list<QWidget*>{findChild<QLabel*>(QStringLiteral("LabelSendTo")), EditMailTo,
                                                          CheckBoxSendOnFailure})
    widget->setEnabled(mail);
}

// The server is fetched when the button is clicked, so a server chosen after construction is the
// one used. With no server chosen, the click does nothing.
void TSettingPage::BrowseFolder(QLineEdit* Edit) {
  jobs::TServerInfo* server = FServer();
  if (!server) return;
  // Browsing starts at Edit's current text. A result with no value leaves Edit untouched;
  // otherwise setText emits Changed through the textChanged connection.
  if (const std::optional<std::string> folder = SelectServerFolder(window(), *server, U(Edit->text())))
    Edit->setText(Q(*folder));
}

}  // namespace console::gui::backup
