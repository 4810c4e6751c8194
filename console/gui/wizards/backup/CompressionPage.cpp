// The backup wizard's page of compression and encryption.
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

QWidget* TBackupWizardForm::MakeCompressionPage() {
  auto* page = new QWidget();
  CheckBoxUseCompression = Named(new QCheckBox(QStringLiteral("Use data compression")), "CheckBoxUseCompression");
  ComboBoxCompressionLevel = MakeCombo("ComboBoxCompressionLevel", CompressionChoiceItems());
  CheckBoxUseEncryption = Named(new QCheckBox(QStringLiteral("Use data encryption")), "CheckBoxUseEncryption");
  ComboBoxKeyType = MakeCombo("ComboBoxKeyType", {QStringLiteral("AES 128 bit"), QStringLiteral("AES 256 bit")});
  EditPassword = Named(new QLineEdit(), "EditPassword");
  EditConfirm = Named(new QLineEdit(), "EditConfirm");
  for (QLineEdit* edit : {EditPassword, EditConfirm}) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(32);
    connect(edit, &QLineEdit::textChanged, this, [this] {
      ShowPasswordProblem();
      UpdateButtons();
    });
    // A typed password replaces the job's own; the placeholder then means nothing.
    connect(edit, &QLineEdit::textEdited, this, [this] {
      if (!FKeepLoadedPassword) return;
      FKeepLoadedPassword = false;
      for (QLineEdit* other : {EditPassword, EditConfirm})
        if (other->text() == kPasswordPlaceholder) other->clear();
    });
  }
  auto* compression = new QGroupBox(QStringLiteral("Compression"));
  auto* compressionLayout = new QGridLayout(compression);
  compressionLayout->addWidget(CheckBoxUseCompression, 0, 0, 1, 2);
  compressionLayout->addWidget(Named(new QLabel(QStringLiteral("Compression level")), "LabelCompressionLevel"), 1, 0);
  compressionLayout->addWidget(ComboBoxCompressionLevel, 1, 1);
  auto* encryption = new QGroupBox(QStringLiteral("Encryption"));
  auto* encryptionLayout = new QGridLayout(encryption);
  encryptionLayout->addWidget(CheckBoxUseEncryption, 0, 0, 1, 2);
  encryptionLayout->addWidget(Named(new QLabel(QStringLiteral("Key type")), "LabelKeyType"), 1, 0);
  encryptionLayout->addWidget(ComboBoxKeyType, 1, 1);
  encryptionLayout->addWidget(Named(new QLabel(QStringLiteral("Password")), "LabelPassword"), 2, 0);
  encryptionLayout->addWidget(EditPassword, 2, 1);
  encryptionLayout->addWidget(Named(new QLabel(QStringLiteral("Confirm")), "LabelConfirm"), 3, 0);
  encryptionLayout->addWidget(EditConfirm, 3, 1);
  LabelPasswordProblem = Named(new QLabel(), "LabelPasswordProblem");
  LabelPasswordProblem->setStyleSheet(QStringLiteral("color: rgb(192,0,0);"));
  LabelPasswordProblem->setWordWrap(true);
  LabelPasswordProblem->hide();
  encryptionLayout->addWidget(LabelPasswordProblem, 4, 1);
  encryptionLayout->setColumnStretch(1, 1);
  compressionLayout->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(compression);
  layout->addWidget(encryption);
  layout->addStretch(1);
  for (QCheckBox* box : {CheckBoxUseCompression, CheckBoxUseEncryption})
    connect(box, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  return page;
}

void TBackupWizardForm::ShowPasswordProblem() {
  const std::string problem =
      PasswordProblem(CheckBoxUseEncryption->isChecked(), U(EditPassword->text()), U(EditConfirm->text()));
  LabelPasswordProblem->setText(Q(problem));
  LabelPasswordProblem->setVisible(!problem.empty());
}


}  // namespace console::gui
