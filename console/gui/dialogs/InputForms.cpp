/*
 * Builds three small input dialogs with layouts and keeps OK enabled only while their text passes
 * a check: a folder name through IsAllowedNewFolderName, a mail address through
 * IsValidEmailAddress, and a non-empty password. The checks run on every text change and again
 * when the dialog is shown. InputText reuses one shared TInputForm, setting its caption and prompt
 * before each modal run.
 */
#include "console/gui/dialogs/InputForms.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/core/ServerFolders.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// OK (default) and Cancel at the right, as the dialogs all have them.
QHBoxLayout* Buttons(QDialog* Dialog, QPushButton*& Ok, QPushButton*& Cancel, const QString& OkName,
                     const QString& CancelName) {
  Ok = new QPushButton(QStringLiteral("&OK"), Dialog);
  Ok->setObjectName(OkName);
  Ok->setDefault(true);
  Cancel = new QPushButton(QStringLiteral("&Cancel"), Dialog);
  Cancel->setObjectName(CancelName);
  // OK accepts and Cancel rejects, so exec returns Accepted only through OK.
  QObject::connect(Ok, &QPushButton::clicked, Dialog, &QDialog::accept);
  QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
  auto* row = new QHBoxLayout();
  row->addStretch();
  row->addWidget(Ok);
  row->addWidget(Cancel);
  return row;
}

}  // namespace

TInputForm::TInputForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("InputForm"));
  setWindowTitle(QStringLiteral("Input"));
  setMinimumWidth(456);
  auto* layout = new QVBoxLayout(this);
  LabelInput = new QLabel(QStringLiteral("Content"), this);
  LabelInput->setObjectName(QStringLiteral("LabelInput"));
  EditInput = new QLineEdit(this);
  EditInput->setObjectName(QStringLiteral("EditInput"));
  auto* warning = new QHBoxLayout();
  ImageInvalidFilename = new QLabel(this);
  ImageInvalidFilename->setObjectName(QStringLiteral("ImageInvalidFilename"));
  ImageInvalidFilename->setPixmap(CommonResources().cxImageListInfo16.Image(2));
  ImageInvalidFilename->setFixedSize(16, 16);
  LabelInvalidFilename = new QLabel(msg::kInvalidFolderName, this);
  LabelInvalidFilename->setObjectName(QStringLiteral("LabelInvalidFilename"));
  warning->addWidget(ImageInvalidFilename);
  warning->addWidget(LabelInvalidFilename, 1);
  layout->addWidget(LabelInput);
  layout->addWidget(EditInput);
  layout->addLayout(warning);
  layout->addLayout(Buttons(this, btnOK, btnCancel, QStringLiteral("btnOK"), QStringLiteral("btnCancel")));
  // Every keystroke re-checks the name.
  connect(EditInput, &QLineEdit::textChanged, this, [this] { CheckName(); });
}

void TInputForm::CheckName() {
  // While the name is not allowed, the warning icon and text are shown and OK is disabled.
  // Otherwise all three are reversed.
  const bool invalid = !IsAllowedNewFolderName(EditInput->text().toStdString());
  ImageInvalidFilename->setVisible(invalid);
  LabelInvalidFilename->setVisible(invalid);
  btnOK->setEnabled(!invalid);
}

void TInputForm::showEvent(QShowEvent* Event) {
  // The shared form starts empty on each show. CheckName is called directly because clearing a
  // field that is already empty emits no textChanged.
  EditInput->clear();
  EditInput->setFocus();
  CheckName();
  QDialog::showEvent(Event);
}

TInputForm& InputForm() {
  // This form also has no parent. A deleted form leaves the QPointer null, and a new form is made
  // next time.
  static QPointer<TInputForm> form;
  if (!form) form = new TInputForm();
  return *form;
}

bool InputText(const QString& Caption, const QString& Prompt, QString& Value) {
  TInputForm& form = InputForm();
  form.setWindowTitle(Caption);
  form.LabelInput->setText(Prompt);
  // On Cancel or Esc, Value is left untouched.
  if (form.exec() != QDialog::Accepted) return false;
  Value = form.EditInput->text();
  return true;
}

TSendToForm::TSendToForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("SendToForm"));
  setWindowTitle(QStringLiteral("Send To"));
  setMinimumWidth(366);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  auto* label = new QLabel(QStringLiteral("Send to"), this);
  label->setObjectName(QStringLiteral("LabelSendTo"));
  EditAddress = new QLineEdit(this);
  EditAddress->setObjectName(QStringLiteral("EditAddress"));
  row->addWidget(label);
  row->addWidget(EditAddress, 1);
  layout->addLayout(row);
  layout->addLayout(Buttons(this, btnOK, btnCancel, QStringLiteral("btnOK"), QStringLiteral("btnCancel")));
  connect(EditAddress, &QLineEdit::textChanged, this, [this] { CheckAddress(); });
}

// Re-run on every change of the address.
void TSendToForm::CheckAddress() { btnOK->setEnabled(jobs::IsValidEmailAddress(EditAddress->text().toStdString())); }

void TSendToForm::showEvent(QShowEvent* Event) {
  // The address is not cleared on show, so OK must reflect whatever text is still there.
  CheckAddress();
  EditAddress->setFocus();
  QDialog::showEvent(Event);
}

TInputPasswordForm::TInputPasswordForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("InputPasswordForm"));
  setWindowTitle(QStringLiteral("Enter password"));
  setMinimumWidth(303);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(msg::kPasswordPrompt, this);
  label->setObjectName(QStringLiteral("PasswordLabel"));
  PasswordEdit = new QLineEdit(this);
  PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
  PasswordEdit->setEchoMode(QLineEdit::Password);
  ShowPasswordCheckBox = new QCheckBox(QStringLiteral("Show password"), this);
  ShowPasswordCheckBox->setObjectName(QStringLiteral("ShowPasswordCheckBox"));
  layout->addWidget(label);
  layout->addWidget(PasswordEdit);
  layout->addWidget(ShowPasswordCheckBox);
  layout->addLayout(Buttons(this, OKButton, CancelButton, QStringLiteral("OKButton"), QStringLiteral("CancelButton")));
  // OK only with at least one character.
  connect(PasswordEdit, &QLineEdit::textChanged, this,
          [this] { OKButton->setEnabled(!PasswordEdit->text().isEmpty()); });
  // The box switches between plain and masked display of the same text.
  connect(ShowPasswordCheckBox, &QCheckBox::toggled, this, [this](bool Shown) {
    PasswordEdit->setEchoMode(Shown ? QLineEdit::Normal : QLineEdit::Password);
  });
}

void TInputPasswordForm::showEvent(QShowEvent* Event) {
  PasswordEdit->clear();
  PasswordEdit->setFocus();
  // Set directly: clearing a field that is already empty emits no textChanged, so the lambda above
  // would not run.
  OKButton->setEnabled(false);
  QDialog::showEvent(Event);
}

}  // namespace console::gui
