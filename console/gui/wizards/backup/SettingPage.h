#pragma once
// The backup wizard's page of the backup file (folder, name, overwrite, deleting old
// backups) and of what follows the backup (verify, copy, notice mail). "..." beside a
// folder opens the server folder browser on the wizard's server. REQUIRES: the UI thread.
#include <QWidget>
#include <functional>

#include "console/core/BackupWizardModel.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/server/ServerInfo.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace console::gui::backup {

class TSettingPage : public QWidget {
  Q_OBJECT
 public:
  // Server: the wizard's server at the time of a browse (null while none is chosen).
  explicit TSettingPage(std::function<jobs::TServerInfo*()> Server, QWidget* Parent = nullptr);

  void Load(const jobs::TBackupInfo& Source);
  void FillChoices(TBackupWizardChoices& Choices) const;
  // The mail box is offered only when the server can send mail.
  void OfferMail(bool Possible);
  // Fields enabled by the boxes they follow.
  void UpdateEnabling();

 signals:
  void Changed();

 private:
  // The server folder browser at Edit's folder; its choice replaces Edit's text.
  void BrowseFolder(QLineEdit* Edit);

  std::function<jobs::TServerInfo*()> FServer;
  QLineEdit* EditBackupFolder;
  QPushButton* btnBackupFolder;  // "..." beside the folder
  QLineEdit* EditBackupFile;
  QCheckBox* CheckBoxOverwrite;
  QCheckBox* CheckBoxDeleteOld;
  QSpinBox* EditDeleteTime;
  QComboBox* ComboBoxTimeUnit;
  QCheckBox* CheckBoxVerify;
  QCheckBox* CheckBoxCopyTo;
  QLineEdit* EditCopyTo;
  QPushButton* btnCopyToFolder;
  QCheckBox* CheckBoxSendMail;
  QLineEdit* EditMailTo;
  QCheckBox* CheckBoxSendOnFailure;
};

}  // namespace console::gui::backup
