// The backup wizard's page of the server and its templates.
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

namespace {

jobs::TBackupInfo* TemplateEntry(jobs::TServerInfo& Server, const std::string& ID) {
  for (int i = 0; i < Server.FTemplates->Count(); ++i) {
    auto* entry = dynamic_cast<jobs::TBackupInfo*>(Server.FTemplates->Items(i));
    if (entry && entry->ID() == ID) return entry;
  }
  return nullptr;
}

}  // namespace

QWidget* TBackupWizardForm::MakeTemplatePage() {
  auto* page = new QWidget();
  ComboBoxServer = Named(new QComboBox(), "ComboBoxServer");
  CheckBoxTemplate = Named(new QCheckBox(QStringLiteral("Use template")), "CheckBoxTemplate");
  GridViewTemplate = MakeList("GridViewTemplate", {QStringLiteral("Name"), QStringLiteral("TemplateID"), QStringLiteral("ID")});
  GridViewTemplate->hideColumn(1);
  GridViewTemplate->hideColumn(2);
  btnDeleteTemplate = Named(new QPushButton(QStringLiteral("Delete")), "btnDeleteTemplate");
  auto* layout = new QGridLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("SQL Server")), 0, 0);
  layout->addWidget(ComboBoxServer, 0, 1);
  layout->addWidget(CheckBoxTemplate, 1, 0, 1, 2);
  layout->addWidget(GridViewTemplate, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btnDeleteTemplate);
  layout->addLayout(buttons, 3, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  connect(ComboBoxServer, &QComboBox::currentIndexChanged, this, [this] { ServerChange(); });
  connect(CheckBoxTemplate, &QCheckBox::toggled, this, [this] { TemplateCheckChanged(); });
  connect(btnDeleteTemplate, &QPushButton::clicked, this, [this] { DeleteTemplate(); });
  return page;
}

// ---- templates -----------------------------------------------------------------------------

void TBackupWizardForm::RefreshTemplates() {
  const std::string selected = SelectedTemplateID();
  GridViewTemplate->clear();
  if (jobs::TServerInfo* server = SelectedServer()) {
    std::lock_guard lock(server->DataLock());
    for (int i = 0; i < server->FTemplates->Count(); ++i) {
      const auto* entry = dynamic_cast<const jobs::TBackupInfo*>(server->FTemplates->Items(i));
      if (!entry) continue;
      auto* row = new QTreeWidgetItem(GridViewTemplate, {Q(entry->Name), Q(entry->ID()), QString::number(i)});
      row->setData(0, kRoleIndex, i);
    }
  }
  QTreeWidgetItem* keep = nullptr;
  for (int i = 0; i < GridViewTemplate->topLevelItemCount() && !selected.empty(); ++i)
    if (U(GridViewTemplate->topLevelItem(i)->text(1)) == selected) keep = GridViewTemplate->topLevelItem(i);
  GridViewTemplate->setCurrentItem(keep);
  const bool rows = GridViewTemplate->topLevelItemCount() > 0;
  CheckBoxTemplate->setEnabled(rows);
  if (!rows) CheckBoxTemplate->setChecked(false);
  TemplateCheckChanged();
}

void TBackupWizardForm::TemplateCheckChanged() {
  const bool on = CheckBoxTemplate->isChecked();
  GridViewTemplate->setEnabled(on);
  btnDeleteTemplate->setEnabled(on && GridViewTemplate->topLevelItemCount() > 0);
  if (on && GridViewTemplate->topLevelItemCount() > 0 && !GridViewTemplate->currentItem())
    GridViewTemplate->setCurrentItem(GridViewTemplate->topLevelItem(0));
  // Unused templates are drawn silver.
  for (int i = 0; i < GridViewTemplate->topLevelItemCount(); ++i)
    GridViewTemplate->topLevelItem(i)->setForeground(0, on ? palette().color(QPalette::Text) : QColor(192, 192, 192));
}

std::string TBackupWizardForm::SelectedTemplateID() const {
  const QTreeWidgetItem* row = GridViewTemplate->currentItem();
  return row ? U(row->text(1)) : std::string();
}

void TBackupWizardForm::LoadTemplate() {
  ApplyServerDefaults(*FJob);
  const std::string id = SelectedTemplateID();
  FAppliedTemplate = id;
  jobs::TServerInfo* server = SelectedServer();
  if (id.empty() || !server) {
    RebuildDatabaseTree();
    RefreshTemplates();
    return;
  }
  const jobs::TConnectionProperties login = server->ConnectionProperties();
  FBusyPanel->FMessage = msg::kLoadingTemplate;
  FBusyPanel->SetActive(true);
  RunQuery([this, id, login]() -> std::function<void()> {
    auto loaded = std::make_shared<jobs::TBackupInfo>();
    std::string error;
    bool found = false;
    try {
      const std::shared_ptr<jobs::TSQLExecuteObject> sql = NewQueryObject(login);
      jobs::SqlQuery& q = sql->Query();
      q.SetSQL(jobs::AgentCall("GetTemplate", {id}));
      q.Open();
      if (!q.Eof() && q.HasField("id") && !q.FieldByName("id").AsString().empty()) {
        loaded->LoadFromPayload(q.FieldByName("data").AsString());
        found = true;
      }
    } catch (const std::exception& Error) {
      error = Error.what();
    }
    return [this, loaded, error, found, id] {
      FBusyPanel->SetActive(false);
      if (!error.empty()) ShowError(this, Q(error));
      jobs::TServerInfo* current = SelectedServer();
      if (found && current) {
        // The entry keeps what it loaded until the server's template list is read again.
        std::lock_guard lock(current->DataLock());
        if (jobs::TBackupInfo* entry = TemplateEntry(*current, id)) {
          entry->Assign(*loaded);
          entry->Name = loaded->Name;
        }
      }
      if (found) {
        LoadControls(*loaded);
      } else {
        RebuildDatabaseTree();  // the server defaults the load began with
      }
      RefreshTemplates();
      EndQuery();
    };
  });
}

void TBackupWizardForm::DeleteTemplate() {
  jobs::TServerInfo* server = SelectedServer();
  QTreeWidgetItem* row = GridViewTemplate->currentItem();
  if (AskUser(this, QMessageBox::Question, windowTitle(), msg::kDeleteTemplateQuestion,
              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  if (!server || !row) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  client->SetID(U(row->text(1)));
  client->Name = U(row->text(0));
  client->FAction = jobs::baDeleteTemplate;
  QPointer<TBackupWizardForm> self(this);
  client->OnFinished = [self](jobs::TBackupClient&) {
    if (self) self->RefreshTemplates();
  };
  server->FOperations->Add(std::move(client))->Execute();
}


}  // namespace console::gui
