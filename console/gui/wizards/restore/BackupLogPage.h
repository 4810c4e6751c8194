#pragma once
// The restore wizard's page for the tail of the log of the database to be overwritten
// (shown only when that tail can be backed up): back it up now, through the backup
// wizard the wizard opens, or discard it. The page shows the choice and the outcome; the
// backup itself is the wizard's. REQUIRES: the UI thread.
#include <QWidget>
#include <string>

class QLabel;
class QPushButton;
class QRadioButton;

namespace console::gui::restore {

class TBackupLogPage : public QWidget {
  Q_OBJECT
 public:
  explicit TBackupLogPage(QWidget* Parent = nullptr);

  // Asks afresh about Database's tail, unless it was asked about last.
  void Ask(const std::string& Database);
  void ChooseBackup();
  // The tail-log backup ended: Succeeded or not.
  void ShowOutcome(bool Succeeded);
  bool CanLeave() const;

 signals:
  void BackupRequested();
  void Changed();

 private:
  void EnableQuestion(bool On);

  QLabel* LabelInformation;
  QLabel* LabelHowToProceed;
  QRadioButton* RadioButtonBackupLog;
  QRadioButton* RadioButtonDiscardLog;
  QPushButton* btnBackupNow;
  QLabel* LabelBackupLogResult;
  QLabel* ImageBackupSuccessful;
  QLabel* ImageBackupError;
  QLabel* LabelNext;
  std::string FAskedAbout;
};

}  // namespace console::gui::restore
