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

namespace console::gui::restore {

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

namespace {
constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace

QDateTime DayToDateTime(double Value) {
  const double days = std::floor(Value);
  const auto msecs = static_cast<int>(std::lround((Value - days) * kMillisecondsPerDay));
  return QDateTime(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0).addMSecs(std::min(msecs, 86399999)));
}

double DateTimeToDay(const QDate& Date, const QTime& Time) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(Date)) + Time.msecsSinceStartOfDay() / kMillisecondsPerDay;
}

QString DateText(double Value) { return DateTimeText(DayToDateTime(Value)); }

QString TypeText(int Type) {
  std::string text;
  jobs::BackupTypeToText(Type, jobs::tsTitle, text);
  return Q(text);
}

std::string Upper(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// Grids address their cells by column name.
const QStringList kFileColumns{"Status",  "Encrypted",    "Date",     "Type",       "FileName",
                               "FirstLSN", "LastLSN",     "CheckPointLSN", "DifferentialBaseLSN", "ID", "ReturnCode"};
const QStringList kFileCaptions{"OK", "", "Date", "Type", "Filename", "First LSN", "", "Checkpoint LSN",
                                "Differential Base LSN", "", ""};
const QStringList kHiddenColumns{"LastLSN", "ID", "ReturnCode"};

int Column(const QTableWidget* Grid, const QString& Name) {
  for (int i = 0; i < Grid->columnCount(); ++i)
    if (Grid->horizontalHeaderItem(i)->data(Qt::UserRole).toString() == Name) return i;
  return -1;
}

QTableWidgetItem* Cell(QTableWidget* Grid, int Row, const QString& Name) {
  const int column = Column(Grid, Name);
  if (column < 0) return nullptr;
  QTableWidgetItem* item = Grid->item(Row, column);
  if (!item) {
    item = new QTableWidgetItem();
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    Grid->setItem(Row, column, item);
  }
  return item;
}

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

// The information panel above a file grid: icon, text and the password link.
QWidget* NewInfoPanel(const char* Name, const char* IconName, const char* LabelName, const char* LinkName,
                      QLabel*& Icon, QLabel*& Label, QLabel*& Link, QWidget* Parent) {
  auto* panel = Named(new QWidget(Parent), Name);
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
  panel->setPalette(palette);
  Icon = NewLabel(IconName, QString(), panel);
  Icon->setFixedSize(24, 24);
  Label = NewLabel(LabelName, QString(), panel);
  Label->setWordWrap(true);
  Link = NewLabel(LinkName, msg::kEnterPasswordLink, panel);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(Icon);
  row->addWidget(Label, 1);
  row->addWidget(Link);
  panel->hide();
  return panel;
}

QPixmap ValidationPicture(TValidationPicture Picture) {
  switch (Picture) {
    case TValidationPicture::Lock:
      return Resources().cxImageListLock.Image(0);
    case TValidationPicture::Error:
      return CommonResources().cxImageListInfo24.Image(1);
    case TValidationPicture::Warning:
      return CommonResources().cxImageListInfo24.Image(2);
    case TValidationPicture::None:
      break;
  }
  return QPixmap();
}

}  // namespace console::gui::restore
