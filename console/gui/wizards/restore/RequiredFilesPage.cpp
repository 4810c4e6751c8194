/*
 * Builds the page of required files, a panel over a grid whose Restore box column precedes the
 * shared file columns, and mirrors each box into its file's FSelected before emitting
 * ChoiceChanged. Clear empties grid and list together.
 */
#include "console/gui/wizards/restore/RequiredFilesPage.h"

#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace console::gui::restore {

TRequiredFilesPage::TRequiredFilesPage(QWidget* Parent) : QWidget(Parent) {
  FFiles.Info = NewInfoPanel("PanelRequiredFilesInfo", "IconRequiredFiles", "LabelRequiredFilesInfo",
                             "LabelEnterPasswordFromHistory", this);
  FFiles.Grid =
      NewGrid("GridViewRequiredFiles", QStringList{"Checked"} + kFileColumns, QStringList{"Restore"} + kFileCaptions, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("<b>Required Files</b>"), this));
  layout->addWidget(new QLabel(QStringLiteral("All files required to restore to the chosen restore point:"), this));
  layout->addWidget(FFiles.Info.Panel);
  layout->addWidget(FFiles.Grid, 1);
  connect(FFiles.Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    // Texts written into other cells also fire itemChanged, so they are skipped here.
    if (Item->column() != Column(FFiles.Grid, QStringLiteral("Checked"))) return;
    // Rows find their list entry by the hidden ID cell, not by position; an ID the list lacks
    // changes nothing and emits no signal.
    const QTableWidgetItem* id = Cell(FFiles.Grid, Item->row(), QStringLiteral("ID"));
    const int index = FFiles.Files.IndexOfID(id->text().toStdString());
    if (index < 0) return;
    FFiles.Files.Items(index)->FSelected = Item->checkState() == Qt::Checked;
    emit ChoiceChanged();
  });
  connect(FFiles.Info.PasswordLink, &QLabel::linkActivated, this, [this] { emit PasswordRequested(); });
}

// Grid rows go together with the list, so no row keeps an ID the list no longer has.
void TRequiredFilesPage::Clear() {
  FFiles.Grid->setRowCount(0);
  FFiles.Files.Clear();
}

}  // namespace console::gui::restore
