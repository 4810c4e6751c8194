#pragma once
// The one-line input dialogs: a new folder name (InputText, the application's one
// TInputForm), a mail recipient (TSendToForm) and a backup password (TInputPasswordForm).
// Each enables OK only while its text is acceptable; Esc closes it. The password is not
// kept by its window. REQUIRES: the UI thread.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace console::gui {

class TInputForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInputForm(QWidget* Parent = nullptr);
  QLabel* LabelInput;
  QLineEdit* EditInput;
  QLabel* ImageInvalidFilename;
  QLabel* LabelInvalidFilename;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void CheckName();
};

TInputForm& InputForm();
// True, with Value set to the text, only when the user confirmed with OK.
bool InputText(const QString& Caption, const QString& Prompt, QString& Value);

class TSendToForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSendToForm(QWidget* Parent = nullptr);
  QLineEdit* EditAddress;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void CheckAddress();
};

class TInputPasswordForm : public QDialog {
  Q_OBJECT
 public:
  explicit TInputPasswordForm(QWidget* Parent = nullptr);
  QLineEdit* PasswordEdit;
  QCheckBox* ShowPasswordCheckBox;
  QPushButton* OKButton;
  QPushButton* CancelButton;

 protected:
  void showEvent(QShowEvent* Event) override;
};

}  // namespace console::gui
