/*
 * Keeps one list per backup type in a tab widget, where the tab index equals the type and the
 * index into FJob.FJobSlots. A tab switch, ShowTabs, Create, Edit and Delete all end in
 * RefreshSchedules. It rebuilds the current tab's list from that slot and emits Changed. Each row
 * keeps its position in the slot in kRoleIndex, which Edit and Delete use. One editor dialog is
 * made at construction and shared by Create and Edit.
 */
#include "console/gui/wizards/backup/SchedulePage.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/wizards/backup/PageItems.h"

namespace console::gui::backup {

TSchedulePage::TSchedulePage(jobs::TBackupInfo& Job, QWidget* Parent) : QWidget(Parent), FJob(Job) {
  PageControlSchedule = Named(new QTabWidget(), "PageControlSchedule");
  // Listed in type order, since each tab's index must equal its type.
  const char* names[kSlots] = {"GridViewFullSchedules", "GridViewDifferentialSchedules",
                               "GridViewTransactionLogSchedules", "GridViewFileGroupSchedules"};
  for (int type = 0; type < kSlots; ++type) {
    GridViewSchedules[type] = MakeList(names[type], {QStringLiteral("Description"), QStringLiteral("ID")});
    // The ID column is hidden; the same index is also stored in kRoleIndex.
    GridViewSchedules[type]->hideColumn(1);
    GridViewSchedules[type]->setWordWrap(true);
    PageControlSchedule->addTab(GridViewSchedules[type], Q(TabCaption(type)));
    connect(GridViewSchedules[type], &QTreeWidget::itemDoubleClicked, this, [this] { EditSchedule(); });
  }
  btnCreateSchedule = Named(new QPushButton(QStringLiteral("&Create")), "btnCreateSchedule");
  btnEditSchedule = Named(new QPushButton(QStringLiteral("&Edit")), "btnEditSchedule");
  btnDeleteSchedule = Named(new QPushButton(QStringLiteral("&Delete")), "btnDeleteSchedule");
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  for (QPushButton* button : {btnCreateSchedule, btnEditSchedule, btnDeleteSchedule}) buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControlSchedule, 1);
  layout->addLayout(buttons);
  connect(PageControlSchedule, &QTabWidget::currentChanged, this, [this] { RefreshSchedules(); });
  connect(btnCreateSchedule, &QPushButton::clicked, this, [this] { CreateSchedule(); });
  connect(btnEditSchedule, &QPushButton::clicked, this, [this] { EditSchedule(); });
  connect(btnDeleteSchedule, &QPushButton::clicked, this, [this] { DeleteSchedule(); });
  ScheduleEditor = new TScheduleEditorForm(this);
}

void TSchedulePage::ShowTabs(const TBackupTypeFlags& Tabs) {
  int first = -1;
  for (int type = 0; type < kSlots; ++type) {
    // Hidden tabs keep their indexes, so tab index and type stay equal.
    PageControlSchedule->setTabVisible(type, Tabs[static_cast<size_t>(type)]);
    if (first < 0 && Tabs[static_cast<size_t>(type)]) first = type;
  }
  // A hidden current tab gives way to the first shown one. When none is shown, the current index
  // stays.
  if (first >= 0 && !Tabs[static_cast<size_t>(PageControlSchedule->currentIndex())])
    PageControlSchedule->setCurrentIndex(first);
  // This may run twice when setCurrentIndex has already refreshed through currentChanged; the list
  // is rebuilt either way.
  RefreshSchedules();
}

jobs::TScheduleList& TSchedulePage::CurrentSlot() {
  // A current index of -1 falls back to slot 0, and at() throws for an index past FJobSlots.
  return FJob.FJobSlots.at(static_cast<size_t>(std::max(0, PageControlSchedule->currentIndex())));
}

void TSchedulePage::RefreshSchedules() {
  const int type = std::max(0, PageControlSchedule->currentIndex());
  QTreeWidget* grid = GridViewSchedules[type];
  grid->clear();
  const jobs::TScheduleList& slot = CurrentSlot();
  const QIcon picture = Resources().ImageListGridView.Icon(4);
  for (int i = 0; i < slot.Count(); ++i) {
    // The row is rebuilt from scratch each time, so row i is always schedule i of the slot.
    auto* row = new QTreeWidgetItem(grid, {Q(slot.Items(i)->GetDescription(LocaleFormats())), QString::number(i)});
    row->setIcon(0, picture);
    row->setData(0, kRoleIndex, i);
  }
  // No row is current after a refill, so Edit and Delete do nothing until the user picks one.
  grid->setCurrentItem(nullptr);
  btnEditSchedule->setEnabled(slot.Count() > 0);
  btnDeleteSchedule->setEnabled(slot.Count() > 0);
  emit Changed();
}

int TSchedulePage::SelectedScheduleIndex() const {
  const QTreeWidgetItem* row = GridViewSchedules[std::max(0, PageControlSchedule->currentIndex())]->currentItem();
  // -1 means no row is current.
  return row ? row->data(0, kRoleIndex).toInt() : -1;
}

void TSchedulePage::CreateSchedule() {
  // Reset first so nothing from an earlier edit carries into the new schedule.
  ScheduleEditor->ResetSchedule();
  // A schedule is added only on Accepted; a cancel adds nothing.
  if (ScheduleEditor->exec() == QDialog::Accepted) ScheduleEditor->StoreSchedule(*CurrentSlot().Add());
  RefreshSchedules();
}

void TSchedulePage::EditSchedule() {
  const int index = SelectedScheduleIndex();
  if (index < 0) return;
  jobs::TScheduleInfo& schedule = *CurrentSlot().Items(index);
  ScheduleEditor->LoadSchedule(schedule);
  // The schedule is changed in place, and only when the dialog is accepted.
  if (ScheduleEditor->exec() == QDialog::Accepted) ScheduleEditor->StoreSchedule(schedule);
  RefreshSchedules();
}

void TSchedulePage::DeleteSchedule() {
  const int index = SelectedScheduleIndex();
  if (index < 0) return;
  if (AskUser(window(), QMessageBox::Question, window()->windowTitle(), msg::kDeleteScheduleQuestion,
              QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
    CurrentSlot().Delete(index);
  RefreshSchedules();
}

}  // namespace console::gui::backup
