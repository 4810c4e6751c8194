#pragma once
// The backup wizard's last page around the wizard's summary: above it the names of the
// jobs to create or update (schedule modes, only the name column edited), below it "Save
// as template" with the template's name (the other modes). REQUIRES: the UI thread.
#include <QWidget>
#include <vector>

#include "console/core/BackupWizardModel.h"

class QCheckBox;
class QLineEdit;
class QTextEdit;
class QTreeWidget;

namespace console::gui::backup {

class TConfirmationPage : public QWidget {
  Q_OBJECT
 public:
  // Summary (the wizard's) moves into the page, between the job names and the template.
  explicit TConfirmationPage(QTextEdit* Summary, QWidget* Parent = nullptr);

  // The job names in the schedule modes, else the template fields (cleared).
  void ApplyMode(bool Schedule);
  // Rows empty: the list is cleared (filled again on the next visit).
  void FillJobNames(const std::vector<TJobNameRow>& Rows);
  std::vector<TJobNameRow> JobNameRows() const;
  void FillChoices(TBackupWizardChoices& Choices) const;
  bool SaveAsTemplate() const;
  void ClearTemplate();
  void ClearTemplateName();
  void UpdateEnabling();

 signals:
  void Changed();

 private:
  QTreeWidget* PropertiesViewJobNames;
  QCheckBox* CheckBoxSaveToTemplate;
  QLineEdit* EditTemplateName;
};

}  // namespace console::gui::backup
