/*
 * Lays out the job-name tree above the wizard's summary and the template row below it, and returns
 * what they hold through FillChoices. ApplyMode shows either the tree or the template row.
 * FillJobNames builds a single "Job names" category row whose children each keep their row's type
 * in kRoleIndex, and JobNameRows reads those children back in order. Edits to either part emit
 * Changed.
 */
#include "console/gui/wizards/backup/ConfirmationPage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/wizards/backup/PageItems.h"

namespace console::gui::backup {

TConfirmationPage::TConfirmationPage(QTextEdit* Summary, QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);  // the summary keeps its place on the wizard's page
  PropertiesViewJobNames = Named(new QTreeWidget(), "PropertiesViewJobNames");
  PropertiesViewJobNames->setHeaderLabels({QStringLiteral("Job Names"), QString()});
  // The caption column starts 120 pixels wide; the name column takes the rest.
  PropertiesViewJobNames->header()->resizeSection(0, 120);
  // No trigger starts editing on its own; the itemClicked handler below opens the editor itself.
  PropertiesViewJobNames->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PropertiesViewJobNames->setMaximumHeight(130);
  layout->addWidget(PropertiesViewJobNames);
  layout->addWidget(Summary);
  CheckBoxSaveToTemplate = Named(new QCheckBox(QStringLiteral("Save as template")), "CheckBoxSaveToTemplate");
  EditTemplateName = Named(new QLineEdit(), "EditTemplateName");
  auto* save = new QHBoxLayout();
  save->addWidget(CheckBoxSaveToTemplate);
  save->addWidget(Named(new QLabel(QStringLiteral("Name")), "LabelTemplateName"));
  save->addWidget(EditTemplateName, 1);
  layout->addLayout(save);
  // FillJobNames blocks the tree's signals, so only the user's name edits get here.
  connect(PropertiesViewJobNames, &QTreeWidget::itemChanged, this, [this] { emit Changed(); });
  // Only the name column is edited.
  connect(PropertiesViewJobNames, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int Column) {
    // A row with a parent is a job row; the category row is top level and is never edited.
    if (Column == 1 && Item->parent()) PropertiesViewJobNames->editItem(Item, 1);
  });
  connect(CheckBoxSaveToTemplate, &QCheckBox::toggled, this, [this] {
    UpdateEnabling();
    emit Changed();
  });
  connect(EditTemplateName, &QLineEdit::textChanged, this, [this] { emit Changed(); });
}

void TConfirmationPage::ApplyMode(bool Schedule) {
  PropertiesViewJobNames->setVisible(Schedule);
  for (QWidget* widget : std::initializer_list<QWidget*>{CheckBoxSaveToTemplate, EditTemplateName,
                                                          findChild<QLabel*>(QStringLiteral("LabelTemplateName"))})
    widget->setVisible(!Schedule);
  // Unchecking keeps SaveAsTemplate false while the box is hidden. If the box was checked, toggled
  // also runs UpdateEnabling and emits Changed.
  if (Schedule) CheckBoxSaveToTemplate->setChecked(false);
}

void TConfirmationPage::FillJobNames(const std::vector<TJobNameRow>& Rows) {
  // The blocker stops itemChanged while the tree is cleared and refilled, so a refill emits no
  // Changed.
  const QSignalBlocker quiet(PropertiesViewJobNames);
  PropertiesViewJobNames->clear();
  // With no rows there is no category row, and JobNameRows then returns an empty list.
  if (Rows.empty()) return;
  auto* category = new QTreeWidgetItem(PropertiesViewJobNames, {QStringLiteral("Job names")});
  category->setFirstColumnSpanned(true);
  for (const TJobNameRow& row : Rows) {
    auto* item = new QTreeWidgetItem(category, {Q(row.Caption), Q(row.Name)});
    // The type rides on the row so JobNameRows can return it with the name as edited.
    item->setData(0, kRoleIndex, row.Type);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  category->setExpanded(true);
}

std::vector<TJobNameRow> TConfirmationPage::JobNameRows() const {
  std::vector<TJobNameRow> rows;
  // Only the first top-level row, the category, is read; its children are the job rows.
  if (PropertiesViewJobNames->topLevelItemCount() == 0) return rows;
  const QTreeWidgetItem* category = PropertiesViewJobNames->topLevelItem(0);
  for (int i = 0; i < category->childCount(); ++i) {
    const QTreeWidgetItem* item = category->child(i);
    // Caption is read from column 0, and Name from column 1 as the user left it.
    rows.push_back({item->data(0, kRoleIndex).toInt(), U(item->text(0)), U(item->text(1))});
  }
  return rows;
}

void TConfirmationPage::FillChoices(TBackupWizardChoices& c) const {
  c.SaveAsTemplate = CheckBoxSaveToTemplate->isChecked();
  c.TemplateName = U(EditTemplateName->text());
  c.JobNames = JobNameRows();
}

bool TConfirmationPage::SaveAsTemplate() const { return CheckBoxSaveToTemplate->isChecked(); }

void TConfirmationPage::ClearTemplate() {
  // If the box was checked, unchecking it emits toggled, and clearing the name emits textChanged,
  // so Changed follows.
  CheckBoxSaveToTemplate->setChecked(false);
  EditTemplateName->clear();
}

void TConfirmationPage::ClearTemplateName() { EditTemplateName->clear(); }

void TConfirmationPage::UpdateEnabling() {
  const bool save = CheckBoxSaveToTemplate->isChecked();
  EditTemplateName->setEnabled(save);
  // Found by the object name the constructor gave it.
  findChild<QLabel*>(QStringLiteral("LabelTemplateName"))->setEnabled(save);
}

}  // namespace console::gui::backup
