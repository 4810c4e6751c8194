/*
 * Builds the compression and encryption groups, loads them from a job and hands the user's
 * settings back through FillChoices. Load sets FKeepLoadedPassword when the job has a password,
 * and both fields then show the placeholder. The first user edit in either field clears that flag
 * and any field still showing the placeholder, and FillChoices then reports PasswordRetyped.
 * Toggling either box runs UpdateEnabling, and any text change runs ShowPasswordProblem; both then
 * emit Changed. KeepJobPassword puts the placeholder back without raising either signal.
 */
#include "console/gui/wizards/backup/CompressionPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "console/gui/widgets/CompressionList.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/wizards/backup/PageItems.h"

namespace console::gui::backup {
namespace {

// The fields show this text for the job's own password, and the textEdited handler compares field
// text against it to find fields still showing it.
const QString kPasswordPlaceholder = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");

}  // namespace

TCompressionPage::TCompressionPage(QWidget* Parent) : QWidget(Parent) {
  CheckBoxUseCompression = Named(new QCheckBox(QStringLiteral("Use data compression")), "CheckBoxUseCompression");
  ComboBoxCompressionLevel = MakeCombo("ComboBoxCompressionLevel", CompressionChoiceItems());
  CheckBoxUseEncryption = Named(new QCheckBox(QStringLiteral("Use data encryption")), "CheckBoxUseEncryption");
  ComboBoxKeyType = MakeCombo("ComboBoxKeyType", {QStringLiteral("AES 128 bit"), QStringLiteral("AES 256 bit")});
  EditPassword = Named(new QLineEdit(), "EditPassword");
  EditConfirm = Named(new QLineEdit(), "EditConfirm");
  for (QLineEdit* edit : {EditPassword, EditConfirm}) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(32);
    // textChanged also fires on setText from Load, so the problem label and Changed follow a load
    // as well; KeepJobPassword blocks these signals, so it does not trigger them.
    connect(edit, &QLineEdit::textChanged, this, [this] {
      ShowPasswordProblem();
      emit Changed();
    });
    // A typed password replaces the job's own; the placeholder then means nothing.
    connect(edit, &QLineEdit::textEdited, this, [this] {
      // textEdited fires only on user input, never on setText, so Load and KeepJobPassword cannot
      // end the keep; only the first user edit after either of them gets past here.
      if (!FKeepLoadedPassword) return;
      FKeepLoadedPassword = false;
      // Only a field whose text is still exactly the placeholder is emptied. The field just edited
      // keeps what the user has. Each clear raises textChanged, so the problem label updates.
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
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(compression);
  layout->addWidget(encryption);
  layout->addStretch(1);
  // Both boxes go the same way, because UpdateEnabling reads both boxes each time.
  for (QCheckBox* box : {CheckBoxUseCompression, CheckBoxUseEncryption})
    connect(box, &QCheckBox::toggled, this, [this] {
      UpdateEnabling();
      emit Changed();
    });
}

// setChecked emits toggled only when the state actually changes; when it does not, the enabling
// stays as it was until UpdateEnabling runs.
void TCompressionPage::Load(const jobs::TBackupInfo& Source) {
  CheckBoxUseCompression->setChecked(Source.UseCompression);
  ComboBoxCompressionLevel->setCurrentIndex(CompressionChoiceIndex(Source.CompressionLevel));
  CheckBoxUseEncryption->setChecked(Source.UseEncryption);
  // The stored EncryptionType is used directly as the combo row: 0 is the first key type listed, 1
  // the second.
  ComboBoxKeyType->setCurrentIndex(Source.EncryptionType);
  // The protected password has no clear text to show: a placeholder stands for it until
  // the user types a new one.
  FKeepLoadedPassword = !Source.Password.empty();
  const QString shown = FKeepLoadedPassword ? kPasswordPlaceholder : QString();
  // These setText calls raise textChanged but not textEdited, so the flag set above survives them.
  EditPassword->setText(shown);
  EditConfirm->setText(shown);
}

// While the placeholder is shown, Password and Confirm carry the placeholder text itself, and
// PasswordRetyped is false.
void TCompressionPage::FillChoices(TBackupWizardChoices& c) const {
  c.UseCompression = CheckBoxUseCompression->isChecked();
  c.CompressionLevel = CompressionChoiceLevel(ComboBoxCompressionLevel->currentIndex());
  c.UseEncryption = CheckBoxUseEncryption->isChecked();
  c.KeyType = ComboBoxKeyType->currentIndex();
  c.Password = U(EditPassword->text());
  c.Confirm = U(EditConfirm->text());
  c.PasswordRetyped = !FKeepLoadedPassword;
}

void TCompressionPage::KeepJobPassword() {
  // Already showing the placeholder: the fields are left untouched.
  if (FKeepLoadedPassword) return;
  FKeepLoadedPassword = true;
  // With both fields blocked, neither ShowPasswordProblem nor Changed runs for these two setText
  // calls.
  const QSignalBlocker a(EditPassword), b(EditConfirm);
  EditPassword->setText(kPasswordPlaceholder);
  EditConfirm->setText(kPasswordPlaceholder);
}

void TCompressionPage::UpdateEnabling() {
  const bool compression = CheckBoxUseCompression->isChecked();
  // The labels have no member pointers; they are found by the object names the constructor gave
  // them.
  findChild<QLabel*>(QStringLiteral("LabelCompressionLevel"))->setEnabled(compression);
  ComboBoxCompressionLevel->setEnabled(compression);
  const bool encryption = CheckBoxUseEncryption->isChecked();
  for (const char* name : {"LabelKeyType", "LabelPassword", "LabelConfirm"})
    findChild<QLabel*>(QString::fromLatin1(name))->setEnabled(encryption);
  for (QWidget* widget : std::initializer_list<QWidget*>{ComboBoxKeyType, EditPassword, EditConfirm})
    widget->setEnabled(encryption);
  // Run again here because the encryption box is one of the inputs PasswordProblem weighs.
  ShowPasswordProblem();
}

void TCompressionPage::ShowPasswordProblem() {
  const std::string problem =
      PasswordProblem(CheckBoxUseEncryption->isChecked(), U(EditPassword->text()), U(EditConfirm->text()));
  LabelPasswordProblem->setText(Q(problem));
  // An empty problem hides the label entirely, so the grid row takes no space.
  LabelPasswordProblem->setVisible(!problem.empty());
}

}  // namespace console::gui::backup
