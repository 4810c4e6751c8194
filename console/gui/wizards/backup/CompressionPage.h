#pragma once
// The backup wizard's page of compression and encryption. A job's own password is
// protected for the agent and has no clear text: while the fields show a placeholder for
// it, it stays the job's; typing in either field replaces it. The reason the passwords
// keep Next disabled is said beside them. REQUIRES: the UI thread.
#include <QWidget>

#include "console/core/BackupWizardModel.h"
#include "jobs/model/BackupInfo.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace console::gui::backup {

class TCompressionPage : public QWidget {
  Q_OBJECT
 public:
  explicit TCompressionPage(QWidget* Parent = nullptr);

  void Load(const jobs::TBackupInfo& Source);
  void FillChoices(TBackupWizardChoices& Choices) const;
  // The job now holds the typed password in its protected form: the fields show the
  // placeholder for it from here on.
  void KeepJobPassword();
  void UpdateEnabling();

 signals:
  void Changed();

 private:
  void ShowPasswordProblem();

  QCheckBox* CheckBoxUseCompression;
  QComboBox* ComboBoxCompressionLevel;
  QCheckBox* CheckBoxUseEncryption;
  QComboBox* ComboBoxKeyType;
  QLineEdit* EditPassword;
  QLineEdit* EditConfirm;
  QLabel* LabelPasswordProblem;  // why the passwords keep Next disabled
  bool FKeepLoadedPassword = false;  // the fields show the placeholder for the job's own password
};

}  // namespace console::gui::backup
