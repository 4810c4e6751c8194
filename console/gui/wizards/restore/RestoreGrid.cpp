/*
 * Holds the helpers the restore pages share. NewGrid makes a read-only table with single-row
 * selection whose header items carry each column's name in Qt::UserRole, so Column and Cell find
 * cells by that name even where captions are empty. Cell makes missing items on demand.
 * NewInfoPanel builds a hidden panel in the tooltip colour that Show and ShowProblem later fill
 * and reveal. The database combo helpers key each entry by database name and read the server's
 * list under its DataLock.
 */
#include "console/gui/wizards/restore/RestoreGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/NamedWidgets.h"
#include "jobs/model/BackupTypes.h"

namespace console::gui::restore {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Converts a day-number date, as the backup history entries hold it, into the shown date and time
// text.
QString DateText(double Value) { return DateTimeText(DayNumberToDateTime(Value)); }

QString TypeText(int Type) {
  std::string text;
  jobs::BackupTypeToText(Type, jobs::tsTitle, text);
  return Q(text);
}

// Grids address their cells by column name.
const QStringList kFileColumns{"Status",  "Encrypted",    "Date",     "Type",       "FileName",
                               "FirstLSN", "LastLSN",     "CheckPointLSN", "DifferentialBaseLSN", "ID", "ReturnCode"};
// Needs one caption for each entry of kFileColumns, position by position, because NewGrid pairs
// them by index.
const QStringList kFileCaptions{"OK", "", "Date", "Type", "Filename", "First LSN", "", "Checkpoint LSN",
                                "Differential Base LSN", "", ""};
const QStringList kHiddenColumns{"LastLSN", "ID", "ReturnCode"};

// Matches the name stored in each header's UserRole, not the caption; returns -1 when no column
// has that name.
int Column(const QTableWidget* Grid, const QString& Name) {
  for (int i = 0; i < Grid->columnCount(); ++i)
    if (Grid->horizontalHeaderItem(i)->data(Qt::UserRole).toString() == Name) return i;
  return -1;
}

QTableWidgetItem* Cell(QTableWidget* Grid, int Row, const QString& Name) {
  const int column = Column(Grid, Name);
  if (column < 0) return nullptr;
  QTableWidgetItem* item = Grid->item(Row, column);
  // Items are made on first use, enabled and selectable but not editable, so a new row needs no
  // setup before its cells are written.
  if (!item) {
    item = new QTableWidgetItem();
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    Grid->setItem(Row, column, item);
  }
  return item;
}

// Columns and Captions must be the same length. Every column named in kHiddenColumns starts
// hidden.
QTableWidget* NewGrid(const char* Name, QStringList Columns, QStringList Captions, QWidget* Parent) {
  auto* grid = new QTableWidget(0, static_cast<int>(Columns.size()), Parent);
  grid->setObjectName(QString::fromLatin1(Name));
  for (int i = 0; i < Columns.size(); ++i) {
    auto* header = new QTableWidgetItem(Captions[i]);
    header->setData(Qt::UserRole, Columns[i]);
    grid->setHorizontalHeaderItem(i, header);
    grid->setColumnHidden(i, kHiddenColumns.contains(Columns[i]));
  }
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(20);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setWordWrap(false);  // one line, cut in the middle: file names differ at their ends
  grid->setTextElideMode(Qt::ElideMiddle);
  // The box and icon columns get fixed narrow widths: 56 pixels for Checked and 30 for Status and
  // Encrypted.
  for (int i = 0; i < Columns.size(); ++i)
    if (Columns[i] == "Checked" || Columns[i] == "Status" || Columns[i] == "Encrypted")
      grid->setColumnWidth(i, Columns[i] == "Checked" ? 56 : 30);
  return grid;
}

QLabel* NewLabel(const char* Name, const QString& Text, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(QString::fromLatin1(Name));
  return label;
}

TInfoPanel NewInfoPanel(const char* Name, const char* IconName, const char* LabelName, const char* LinkName,
                        QWidget* Parent) {
  TInfoPanel info;
  info.Panel = Named(new QWidget(Parent), Name);
  info.Panel->setAutoFillBackground(true);
  QPalette palette = info.Panel->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
  info.Panel->setPalette(palette);
  info.Icon = NewLabel(IconName, QString(), info.Panel);
  info.Icon->setFixedSize(24, 24);
  info.Text = NewLabel(LabelName, QString(), info.Panel);
  info.Text->setWordWrap(true);
  info.PasswordLink = NewLabel(LinkName, msg::kEnterPasswordLink, info.Panel);
  auto* row = new QHBoxLayout(info.Panel);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(info.Icon);
  row->addWidget(info.Text, 1);
  row->addWidget(info.PasswordLink);
  // Starts hidden; Show or ShowProblem decides when it appears.
  info.Panel->hide();
  return info;
}

void TInfoPanel::Show(const TFileValidation& Validation, bool WrongPassword) const {
  Icon->setPixmap(ValidationPicture(Validation.Picture));
  // The wrong-password line is added only while the link is also shown, so a validation that hides
  // the link never reports a wrong password.
  const bool wrongPassword = WrongPassword && Validation.PasswordLinkVisible;
  Text->setText(Q(Validation.Text) + (wrongPassword ? QLatin1Char('\n') + msg::kWrongPassword : QString()));
  Panel->setVisible(Validation.PanelVisible);
  PasswordLink->setVisible(Validation.PasswordLinkVisible);
}

void TInfoPanel::ShowProblem(const std::string& Problem) const {
  // Shows the panel in every case and leaves the link's visibility as the last Show set it.
  Panel->show();
  Text->setText(Q(Problem));
  Icon->setPixmap(ValidationPicture(TValidationPicture::Error));
}

QPixmap ValidationPicture(TValidationPicture Picture) {
  switch (Picture) {
    case TValidationPicture::Lock:
      return Resources().cxImageListLock.Image(0);
    case TValidationPicture::Error:
      return CommonResources().cxImageListInfo24.Image(1);
    case TValidationPicture::Warning:
      return CommonResources().cxImageListInfo24.Image(2);
    // None, like any value not listed, yields an empty pixmap, which clears the icon.
    case TValidationPicture::None:
      break;
  }
  return QPixmap();
}

// Linear search through the hidden ID cells; returns -1 when no row holds the ID.
int RowOfFile(QTableWidget* Grid, const std::string& ID) {
  for (int row = 0; row < Grid->rowCount(); ++row)
    if (Cell(Grid, row, QStringLiteral("ID"))->text().toStdString() == ID) return row;
  return -1;
}

void FillDatabaseCombo(QComboBox* Combo, jobs::TServerInfo* Server) {
  // Signals stay blocked while the combo is refilled, so no change handler runs; the server's list
  // is read under its DataLock.
  const QSignalBlocker block(Combo);
  Combo->clear();
  if (!Server) return;
  const std::lock_guard<std::mutex> lock(Server->DataLock());
  for (int i = 0; i < Server->FDatabaseCount; ++i) {
    const jobs::TDatabaseProperties& database = Server->FDatabases[static_cast<size_t>(i)];
    // Databases without a name are skipped. Each entry shows the display name, or the name when
    // the display name is empty, and keeps the name as its data.
    if (!database.Name.empty())
      Combo->addItem(Q(database.DisplayName.empty() ? database.Name : database.DisplayName), Q(database.Name));
  }
  // Leaves no entry chosen, so the caller must choose one explicitly.
  Combo->setCurrentIndex(-1);
}

const jobs::TDatabaseProperties* ChosenDatabase(jobs::TServerInfo* Server, const QComboBox* Combo) {
  if (!Server || Combo->currentIndex() < 0) return nullptr;
  const int index = Server->IndexOfDatabase(Combo->currentData().toString().toStdString());
  return index >= 0 ? &Server->FDatabases[static_cast<size_t>(index)] : nullptr;
}

}  // namespace console::gui::restore
