/*
 * Runs the backup wizard's first page: a server combo with a parallel vector of server pointers, a
 * "Use template" box, and the chosen server's template list with a Delete button. ShowServers
 * refills the combo and the vector together with signals blocked, and Server maps the combo index
 * back into the vector. RefreshTemplates reads the server's templates under its data lock and
 * restores the previous selection by template ID. TemplateCheckChanged sets the list's enabling,
 * Delete's enabling and the row colours from the box state and the row count. DeleteTemplate
 * queues a delete operation on the server and, if the page still exists when the operation
 * finishes, lists the templates again.
 */
#include "console/gui/wizards/backup/TemplatePage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <mutex>

#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/wizards/backup/PageItems.h"
#include "jobs/tasks/BackupClient.h"

namespace console::gui::backup {

TTemplatePage::TTemplatePage(QWidget* Parent) : QWidget(Parent) {
  ComboBoxServer = Named(new QComboBox(), "ComboBoxServer");
  CheckBoxTemplate = Named(new QCheckBox(QStringLiteral("Use template")), "CheckBoxTemplate");
  // Column 1 holds the template ID and column 2 the entry's index in the server's list. Both
  // columns are hidden, and their text is read back later.
  GridViewTemplate = MakeList("GridViewTemplate", {QStringLiteral("Name"), QStringLiteral("TemplateID"), QStringLiteral("ID")});
  GridViewTemplate->hideColumn(1);
  GridViewTemplate->hideColumn(2);
  btnDeleteTemplate = Named(new QPushButton(QStringLiteral("Delete")), "btnDeleteTemplate");
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("SQL Server")), 0, 0);
  layout->addWidget(ComboBoxServer, 0, 1);
  layout->addWidget(CheckBoxTemplate, 1, 0, 1, 2);
  layout->addWidget(GridViewTemplate, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  buttons->addWidget(btnDeleteTemplate);
  layout->addLayout(buttons, 3, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  // This fires only for later changes to the combo, because ShowServers blocks the combo's
  // signals.
  connect(ComboBoxServer, &QComboBox::currentIndexChanged, this, [this] { emit ServerChanged(); });
  connect(CheckBoxTemplate, &QCheckBox::toggled, this, [this] { TemplateCheckChanged(); });
  connect(btnDeleteTemplate, &QPushButton::clicked, this, [this] { DeleteTemplate(); });
}

void TTemplatePage::ShowServers(const TComboItems& Items, int Selected) {
  // The blocker stops clear, addItem and setCurrentIndex from emitting ServerChanged.
  const QSignalBlocker quiet(ComboBoxServer);
  ComboBoxServer->clear();
  FServers.clear();
  for (const TComboItem& item : Items) {
    ComboBoxServer->addItem(Q(item.Caption));
    // FServers[i] stays paired with combo item i, and Server depends on that pairing.
    FServers.push_back(item.Server);
  }
  // A Selected of -1, or one past the items, leaves no item current, and Server then returns null.
  ComboBoxServer->setCurrentIndex(Selected);
}

jobs::TServerInfo* TTemplatePage::Server() const {
  const int index = ComboBoxServer->currentIndex();
  // An index of -1 (empty combo) or one past the vector gives null; for example, with 3 servers,
  // index 3 returns null.
  return index >= 0 && index < static_cast<int>(FServers.size()) ? FServers[static_cast<size_t>(index)] : nullptr;
}

QString TTemplatePage::ServerCaption() const { return ComboBoxServer->currentText(); }

void TTemplatePage::RefreshTemplates() {
  // The selected ID is read before clear(), because clearing removes the current item.
  const std::string selected = SelectedTemplateID();
  GridViewTemplate->clear();
  if (jobs::TServerInfo* server = Server()) {
    // The lock is held for the whole loop, so the count and the items are read under the same
    // lock.
    std::lock_guard lock(server->DataLock());
    for (int i = 0; i < server->FTemplates->Count(); ++i) {
      const auto* entry = dynamic_cast<const jobs::TBackupInfo*>(server->FTemplates->Items(i));
      // Entries that are not TBackupInfo are skipped, but i still counts them. The hidden index
      // column and kRoleIndex therefore keep the position in the server's list: with a non-backup
      // entry at position 0, the first row carries 1.
      if (!entry) continue;
      auto* row = new QTreeWidgetItem(GridViewTemplate, {Q(entry->Name), Q(entry->ID()), QString::number(i)});
      row->setData(0, kRoleIndex, i);
    }
  }
  QTreeWidgetItem* keep = nullptr;
  // Scanning continues after a match, so with duplicate IDs the last matching row is chosen. An
  // empty previous ID selects nothing.
  for (int i = 0; i < GridViewTemplate->topLevelItemCount() && !selected.empty(); ++i)
    if (U(GridViewTemplate->topLevelItem(i)->text(1)) == selected) keep = GridViewTemplate->topLevelItem(i);
  // Passing null clears the selection when the old template is no longer listed.
  GridViewTemplate->setCurrentItem(keep);
  const bool rows = GridViewTemplate->topLevelItemCount() > 0;
  CheckBoxTemplate->setEnabled(rows);
  // With no rows, the box is disabled and unchecked. setChecked runs TemplateCheckChanged only if
  // the state changes, so the explicit call below covers the case where it does not.
  if (!rows) CheckBoxTemplate->setChecked(false);
  TemplateCheckChanged();
}

void TTemplatePage::ResetTemplates() {
  RefreshTemplates();
  // Unlike RefreshTemplates, this clears the box even when templates exist. The following call
  // updates the view when the box was already unchecked.
  CheckBoxTemplate->setChecked(false);
  TemplateCheckChanged();
}

bool TTemplatePage::UseTemplate() const { return CheckBoxTemplate->isChecked(); }

void TTemplatePage::TemplateCheckChanged() {
  const bool on = CheckBoxTemplate->isChecked();
  GridViewTemplate->setEnabled(on);
  // Delete is enabled only while the box is checked and at least one row exists.
  btnDeleteTemplate->setEnabled(on && GridViewTemplate->topLevelItemCount() > 0);
  // Checking the box with no selection selects the first row, so after this call
  // SelectedTemplateID is non-empty whenever the box is checked and rows exist.
  if (on && GridViewTemplate->topLevelItemCount() > 0 && !GridViewTemplate->currentItem())
    GridViewTemplate->setCurrentItem(GridViewTemplate->topLevelItem(0));
  // Unused templates are drawn silver.
  for (int i = 0; i < GridViewTemplate->topLevelItemCount(); ++i)
    GridViewTemplate->topLevelItem(i)->setForeground(0, on ? palette().color(QPalette::Text) : QColor(192, 192, 192));
}

std::string TTemplatePage::SelectedTemplateID() const {
  const QTreeWidgetItem* row = GridViewTemplate->currentItem();
  return row ? U(row->text(1)) : std::string();
}

// Nothing more happens unless the user confirms and both a server and a selected row exist.
void TTemplatePage::DeleteTemplate() {
  jobs::TServerInfo* server = Server();
  QTreeWidgetItem* row = GridViewTemplate->currentItem();
  if (AskUser(window(), QMessageBox::Question, window()->windowTitle(), msg::kDeleteTemplateQuestion,
              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  if (!server || !row) return;
  auto client = std::make_unique<jobs::TBackupClient>();
  // The ID comes from hidden column 1 and the name from column 0 of the selected row.
  client->SetID(U(row->text(1)));
  client->Name = U(row->text(0));
  client->FAction = jobs::baDeleteTemplate;
  // The QPointer turns null if the page is destroyed before the operation finishes, and the
  // callback then skips the refresh.
  QPointer<TTemplatePage> self(this);
  client->OnFinished = [self](jobs::TBackupClient&) {
    if (self) self->RefreshTemplates();
  };
  // Ownership of the client passes to the server's operation list, and the object Add returns is
  // executed at once.
  server->FOperations->Add(std::move(client))->Execute();
}

}  // namespace console::gui::backup
