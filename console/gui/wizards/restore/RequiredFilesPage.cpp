// The restore wizard's page of the files a restore point needs.
#include "console/gui/wizards/RestoreWizardForm.h"
#include "console/gui/wizards/restore/RestoreGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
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
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

#include "console/core/NodeControl.h"
#include "console/core/ProgressText.h"
#include "console/core/RestoreChain.h"
#include "console/gui/wizards/BackupWizardForm.h"
#include "console/gui/widgets/DateTimeFields.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/ExecutingPanel.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {

using namespace restore;

void TRestoreWizardForm::BuildRequiredFilesPage() {
  auto* page = new QWidget();
  PanelRequiredFilesInfo = NewInfoPanel("PanelRequiredFilesInfo", "IconRequiredFiles", "LabelRequiredFilesInfo",
                                        "LabelEnterPasswordFromHistory", IconRequiredFiles, LabelRequiredFilesInfo,
                                        LabelEnterPasswordFromHistory, page);
  GridViewRequiredFiles =
      NewGrid("GridViewRequiredFiles", QStringList{"Checked"} + kFileColumns, QStringList{"Restore"} + kFileCaptions, page);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("<b>Required Files</b>"), page));
  layout->addWidget(new QLabel(QStringLiteral("All files required to restore to the chosen restore point:"), page));
  layout->addWidget(PanelRequiredFilesInfo);
  layout->addWidget(GridViewRequiredFiles, 1);
  AddPage(page, msg::kRestoreTitleRequired);
  connect(GridViewRequiredFiles, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    if (Item->column() != Column(GridViewRequiredFiles, QStringLiteral("Checked"))) return;
    const QTableWidgetItem* id = Cell(GridViewRequiredFiles, Item->row(), QStringLiteral("ID"));
    const int index = FHistoryFiles.IndexOfID(id->text().toStdString());
    if (index < 0) return;
    FHistoryFiles.Items(index)->FSelected = Item->checkState() == Qt::Checked;
    UpdateButtons();
  });
  connect(LabelEnterPasswordFromHistory, &QLabel::linkActivated, this, [this] { EnterPassword(); });
}

void TRestoreWizardForm::EnterRequiredFiles() {
  StopChecks();
  GridViewRequiredFiles->setRowCount(0);
  FHistoryFiles.Clear();
  FRequiredProblem.clear();
  jobs::TServerInfo* server = ActiveServer();
  if (!server || !server->FHistory) return;
  TRequiredFiles required;
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    required = CollectRequiredFiles(*server->FHistory, FindHistoryEntry(*server->FHistory, CheckedHistoryID()));
  }
  FRequiredProblem = required.Problem;
  if (required.Found) AddFiles(required.Names, FHistoryFiles, GridViewRequiredFiles);
}

}  // namespace console::gui
