// The backup wizard's summary page: job names and the template to save.
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/wizards/backup/PageItems.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "console/core/NodeControl.h"
#include "console/gui/widgets/CompressionList.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/ScheduleEditorForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/model/JobPassword.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/tasks/TaskSteps.h"

namespace console::gui {

using namespace backup;

void TBackupWizardForm::MakeConfirmationPage() {
  AddSummaryPage(msg::kTitleConfirmationPage);
  QWidget* page = EditConfirmation->parentWidget();
  auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
  PropertiesViewJobNames = Named(new QTreeWidget(), "PropertiesViewJobNames");
  PropertiesViewJobNames->setHeaderLabels({QStringLiteral("Job Names"), QString()});
  PropertiesViewJobNames->header()->resizeSection(0, 120);
  PropertiesViewJobNames->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PropertiesViewJobNames->setMaximumHeight(130);
  layout->insertWidget(0, PropertiesViewJobNames);
  CheckBoxSaveToTemplate = Named(new QCheckBox(QStringLiteral("Save as template")), "CheckBoxSaveToTemplate");
  EditTemplateName = Named(new QLineEdit(), "EditTemplateName");
  auto* save = new QHBoxLayout();
  save->addWidget(CheckBoxSaveToTemplate);
  save->addWidget(Named(new QLabel(QStringLiteral("Name")), "LabelTemplateName"));
  save->addWidget(EditTemplateName, 1);
  layout->addLayout(save);
  EditConfirmation->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(EditConfirmation);
  QAction* script = menu->addAction(QStringLiteral("&Script to Clipboard"));
  script->setObjectName(QStringLiteral("MenuScriptToClipboard"));
  connect(script, &QAction::triggered, this, [this] { ScriptToClipboard(); });
  connect(EditConfirmation, &QWidget::customContextMenuRequested, this,
          [this, menu](QPoint At) { menu->popup(EditConfirmation->mapToGlobal(At)); });
  connect(PropertiesViewJobNames, &QTreeWidget::itemChanged, this, [this] { UpdateButtons(); });
  // Only the name column is edited.
  connect(PropertiesViewJobNames, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item, int Column) {
    if (Column == 1 && Item->parent()) PropertiesViewJobNames->editItem(Item, 1);
  });
  connect(CheckBoxSaveToTemplate, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
  connect(EditTemplateName, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
}

void TBackupWizardForm::FillJobNames(const std::vector<TJobNameRow>& Rows) {
  const QSignalBlocker quiet(PropertiesViewJobNames);
  PropertiesViewJobNames->clear();
  if (Rows.empty()) return;
  auto* category = new QTreeWidgetItem(PropertiesViewJobNames, {QStringLiteral("Job names")});
  category->setFirstColumnSpanned(true);
  for (const TJobNameRow& row : Rows) {
    auto* item = new QTreeWidgetItem(category, {Q(row.Caption), Q(row.Name)});
    item->setData(0, kRoleIndex, row.Type);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  category->setExpanded(true);
}

std::vector<TJobNameRow> TBackupWizardForm::JobNameRows() const {
  std::vector<TJobNameRow> rows;
  if (PropertiesViewJobNames->topLevelItemCount() == 0) return rows;
  const QTreeWidgetItem* category = PropertiesViewJobNames->topLevelItem(0);
  for (int i = 0; i < category->childCount(); ++i) {
    const QTreeWidgetItem* item = category->child(i);
    rows.push_back({item->data(0, kRoleIndex).toInt(), U(item->text(0)), U(item->text(1))});
  }
  return rows;
}


}  // namespace console::gui
