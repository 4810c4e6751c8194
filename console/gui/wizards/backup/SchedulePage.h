#pragma once
// The backup wizard's page of the jobs' schedules: a tab per backup type (tab index =
// type) listing the schedules of the wizard's job's slot of that type, with Create, Edit
// and Delete through the schedule editor. Which tabs show is the wizard's rule.
// REQUIRES: the UI thread; the job outlives the page.
#include <QWidget>

#include "console/core/BackupWizardModel.h"
#include "jobs/model/BackupInfo.h"

class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace console::gui {
class TScheduleEditorForm;
}

namespace console::gui::backup {

class TSchedulePage : public QWidget {
  Q_OBJECT
 public:
  explicit TSchedulePage(jobs::TBackupInfo& Job, QWidget* Parent = nullptr);

  // Shows the tabs of Tabs (the current one stays when shown, else the first shown).
  void ShowTabs(const TBackupTypeFlags& Tabs);

 signals:
  // The schedules of a slot changed, or another tab shows.
  void Changed();

 private:
  void RefreshSchedules();
  jobs::TScheduleList& CurrentSlot();
  int SelectedScheduleIndex() const;
  void CreateSchedule();
  void EditSchedule();
  void DeleteSchedule();

  jobs::TBackupInfo& FJob;
  QTabWidget* PageControlSchedule;
  QTreeWidget* GridViewSchedules[jobs::TBackupInfo::kJobSlots];
  QPushButton* btnCreateSchedule;
  QPushButton* btnEditSchedule;
  QPushButton* btnDeleteSchedule;
  TScheduleEditorForm* ScheduleEditor;  // the editor Create and Edit show
};

}  // namespace console::gui::backup
