/*
 * Builds and shows the server's grids: jobs, runs in progress, and history. The Build functions
 * copy what they need from TServerInfo, under its data lock, into TGridRow values holding one cell
 * text and one numeric sort value per column. TGridView::Fill hands those rows to TGridModel.
 * History rows may leave their cells empty and carry a formatter instead, which TGridModel::Cells
 * runs the first time a row's texts are needed. TGridView sizes its columns to the viewport, makes
 * job rows tall enough to show every schedule, and keeps the current row by its Key across
 * refills.
 */
#include "console/gui/frame/ServerViews.h"

#include <QKeyEvent>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>

#include "console/core/CompressionChoices.h"
#include "console/core/ProgressText.h"
#include "console/gui/widgets/ImageLists.h"
#include "console/gui/widgets/LocaleDates.h"
#include "console/gui/widgets/Messages.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// Offset of the expander picture from the Schedules cell's top-left corner; it is used both to
// draw the picture and to hit-test clicks on it.
constexpr int kExpanderInset = 4;
constexpr int kMinScheduleWidth = 120;
// What the schedules are given room for first, so that a schedule's time can be read.
constexpr int kWantedScheduleWidth = 320;
constexpr int kMinNameWidth = 150;  // a job's name is cut no shorter while the run dates fit
// How far the name and the schedules give way so that the run dates stay in view (a main
// window on a 1024x768 screen); their tool tips have them whole.
constexpr int kLeastNameWidth = 70;
constexpr int kLeastScheduleWidth = 70;
// A short blank line between two schedules: a line of a 1-point blank.
const QString kSeparator = QStringLiteral("<br><span style=\"font-size:1pt\">&nbsp;<br></span>");

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// ASCII letters only, as the agent's names are compared.
std::string UpperAscii(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Text;
}

bool SameDatabase(const std::string& Node, const std::string& Entry) {
  // An empty Node means no database filter, so every entry matches; otherwise names compare
  // case-blind in ASCII only, so master and MASTER match.
  return Node.empty() || UpperAscii(Node) == UpperAscii(Entry);
}

QString TypeTitle(int Type) {
  std::string text;
  jobs::BackupTypeToText(Type, jobs::tsTitle, text);
  return Q(text);
}

QString YesNo(bool Value) { return Value ? QStringLiteral("Yes") : QStringLiteral("No"); }

// A run a user stopped, in every view: the progress window's word for it.
QString CanceledTitle() { return Q(StateText(jobs::psCanceled)); }

// The Action column of every view.
QString ActionTitle(jobs::TBackupAction Action) {
  switch (Action) {
    case jobs::baBackup: return QStringLiteral("Backup");
    case jobs::baRestore: return QStringLiteral("Restore");
    default: return QStringLiteral("Unknown");
  }
}

// Each schedule becomes a font-tagged, HTML-escaped line indented by six non-breaking spaces;
// every schedule after the first is preceded by the short blank line.
QString ScheduleText(const jobs::TScheduleList& Slot, const QString& FontName, int FontPoints) {
  const jobs::TDateTimeFormats formats = LocaleFormats();
  QString html;
  for (int i = 0; i < Slot.Count(); ++i) {
    if (i > 0) html += kSeparator;
    // The size in points: a font tag's size attribute means an HTML size step (1 to 7) here.
    html += QStringLiteral("<font face=\"") + FontName.toHtmlEscaped() + QStringLiteral("\" style=\"font-size:") +
            QString::number(FontPoints) + QStringLiteral("pt\">") + QStringLiteral("&nbsp;").repeated(6) +
            Q(Slot.Items(i)->GetDescription(formats)).toHtmlEscaped() + QStringLiteral("</font>");
  }
  return html;
}

struct TOutcome {
  QString Text;
  int Graph;
};

// Maps the last run's code to a text and an index into the in-progress image list; for example,
// code 2 gives Retry with picture 3, and any other unlisted code gives picture 4.
TOutcome JobOutcome(int Code) {
  switch (Code) {
    case 0: return {QStringLiteral("Failed"), 1};
    case 1: return {QStringLiteral("Succeeded"), 0};
    case 2: return {QStringLiteral("Retry"), 3};
    case 3: return {CanceledTitle(), 2};
    default: return {QStringLiteral("Unknown"), 4};
  }
}

std::string JobKey(const jobs::TBackupInfo& Job) {
  // The job's slot is indexed by its BackupType, which the callers check to be within kJobSlots
  // before calling.
  const auto& slot = Job.FJobSlots[static_cast<size_t>(Job.BackupType)];
  // For example, job ID abc with type 1 gives the key abc:1; the same ID with a different type
  // gives a different key.
  return slot.FJobID + ':' + std::to_string(Job.BackupType);
}

std::string HistoryKey(const jobs::TLogInfo& Entry) {
  // Restore and backup IDs get distinct prefixes, so a restore and a backup with the same ID never
  // share a key: R7 versus B7.
  return Entry.FKind == jobs::lkRestore ? "R" + std::to_string(Entry.FRestore.ID) : "B" + std::to_string(Entry.FBackup.ID);
}

TGridRow NewRow(size_t Columns) {
  TGridRow row;
  // A row starts with one empty text and one zero sort value per column, so Set can write any
  // column by position.
  row.Cells = QStringList(static_cast<int>(Columns), QString());
  row.SortValues.assign(Columns, 0);
  return row;
}

void Set(TGridRow& Row, const std::vector<TGridColumn>& Columns, const QString& Name, const QString& Text,
         double SortValue = 0) {
  // Finds the column by Name and writes both its text and its sort value; a name that is not among
  // Columns changes nothing.
  for (size_t i = 0; i < Columns.size(); ++i) {
    if (Columns[i].Name != Name) continue;
    Row.Cells[static_cast<int>(i)] = Text;
    Row.SortValues[i] = SortValue;
    return;
  }
}

// Draws the Schedules cells: background, expander, then the rich text; the grey current
// row of a grid without focus for every cell.
class TGridDelegate : public QStyledItemDelegate {
 public:
  explicit TGridDelegate(TGridView& View) : QStyledItemDelegate(&View), FView(View) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyleOptionViewItem option(Option);
    initStyleOption(&option, Index);
    const bool selected = option.state & QStyle::State_Selected;
    // Being current is judged by row, so every cell of the current row gets the grey fill while
    // the view lacks focus.
    const bool current = FView.currentIndex().isValid() && FView.currentIndex().row() == Index.row();
    if (!FView.hasFocus() && current && !selected) Painter->fillRect(option.rect, QColor(0xF2, 0xF2, 0xF2));
    if (Index.column() == FView.Model().ColumnOf(QStringLiteral("Progress"))) {
      // The Progress cell is drawn from the row's sort value, which is the percentage, rather than
      // from its text.
      PaintProgress(Painter, option, FView.Model().Row(Index.row()).SortValues[static_cast<size_t>(Index.column())]);
      return;
    }
    if (Index.column() != FView.Model().ColumnOf(QStringLiteral("Schedules"))) {
      QStyledItemDelegate::paint(Painter, option, Index);
      return;
    }
    if (selected) Painter->fillRect(option.rect, option.palette.highlight());
    const TGridRow& row = FView.Model().Row(Index.row());
    Resources().ImageListNode.Draw(*Painter, option.rect.left() + kExpanderInset, option.rect.top() + kExpanderInset,
                                   row.Expand < 0 ? 1 : row.Expand);
    QTextDocument document;
    document.setDefaultFont(option.font);
    document.setDocumentMargin(1);
    // option.text holds the cell's display HTML built by ScheduleText, and the document lays it
    // out in the cell's font.
    document.setHtml(option.text);
    Painter->save();
    Painter->translate(option.rect.topLeft());
    // Clipping to the cell keeps long or numerous schedules from painting over neighbouring rows
    // while the row is collapsed to the default height.
    Painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
    QAbstractTextDocumentLayout::PaintContext context;
    // The text is drawn in the view's Text colour whether or not the row is selected.
    context.palette.setColor(QPalette::Text, FView.palette().color(QPalette::Text));
    document.documentLayout()->draw(Painter, context);
    Painter->restore();
  }

 private:
  // A bar of the share done with its percentage; nothing without a total (Percent < 0).
  void PaintProgress(QPainter* Painter, const QStyleOptionViewItem& Option, double Percent) const {
    if (Option.state & QStyle::State_Selected) Painter->fillRect(Option.rect, Option.palette.highlight());
    if (Percent < 0) return;
    QStyleOptionProgressBar bar;
    bar.rect = Option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    // The cast truncates, so 99.7 shows as 99%.
    bar.progress = static_cast<int>(Percent);
    bar.text = QString::number(bar.progress) + QLatin1Char('%');
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.palette = Option.palette;
    FView.style()->drawControl(QStyle::CE_ProgressBar, &bar, Painter, &FView);
  }

  TGridView& FView;
};

}  // namespace

// ---- the model ----------------------------------------------------------------------------

TGridModel::TGridModel(std::vector<TGridColumn> Columns, QObject* Parent)
    : QAbstractTableModel(Parent), FColumns(std::move(Columns)) {}

int TGridModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TGridModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TGridModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || Index.row() >= rowCount()) return {};
  const TGridRow& row = Row(Index.row());
  const bool graph = FColumns[static_cast<size_t>(Index.column())].Name == QStringLiteral("Graph");
  // The Graph column shows only a picture, chosen by the row's Graph index; its text is never
  // displayed.
  if (Role == Qt::DecorationRole && graph) return CommonResources().ImageListInProgress.Icon(row.Graph);
  if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole) return {};
  // Cells fills lazily formatted rows on first use, which is why this const read may change the
  // row.
  const QString text = Cells(Index.row()).value(Index.column());
  if (Role == Qt::DisplayRole) return graph ? QVariant() : QVariant(text);
  if (!graph) {
    if (FColumns[static_cast<size_t>(Index.column())].Name != QStringLiteral("Schedules")) return text;
    QTextDocument schedules;
    schedules.setHtml(text);
    // The Schedules tool tip is the HTML reduced to plain text, with the leading spaces trimmed.
    return schedules.toPlainText().trimmed();
  }
  return {};
}

QVariant TGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 || Section >= columnCount()) return {};
  return FColumns[static_cast<size_t>(Section)].Header;
}

void TGridModel::sort(int Column, Qt::SortOrder Order) {
  // Schedules never sorts; every other column sorts by its SortValues unless its kind is Text.
  if (Column < 0 || Column >= columnCount() || FColumns[static_cast<size_t>(Column)].Name == QStringLiteral("Schedules"))
    return;
  const auto column = static_cast<size_t>(Column);
  const bool byValue = FColumns[column].Sort != TSortKind::Text;
  const auto less = [&](const TGridRow& a, const TGridRow& b) {
    // Swapping the operands for descending order keeps stable_sort's handling of ties, so equal
    // rows keep their previous relative order in both directions.
    const TGridRow& x = Order == Qt::AscendingOrder ? a : b;
    const TGridRow& y = Order == Qt::AscendingOrder ? b : a;
    if (byValue) return x.SortValues[column] < y.SortValues[column];
    return x.Cells[Column].compare(y.Cells[Column], Qt::CaseInsensitive) < 0;
  };
  if (!byValue)
    for (int i = 0; i < rowCount(); ++i) Cells(i);  // the texts compared
  emit layoutAboutToBeChanged();
  std::stable_sort(FRows.begin(), FRows.end(), less);
  emit layoutChanged();
}

void TGridModel::SetRows(std::vector<TGridRow> Rows, TCellFormat Format) {
  beginResetModel();
  // The formatter is replaced together with the rows, since a lazy formatter indexes data captured
  // for exactly these rows.
  FRows = std::move(Rows);
  FFormat = std::move(Format);
  endResetModel();
}

const QStringList& TGridModel::Cells(int Index) const {
  TGridRow& row = FRows.at(static_cast<size_t>(Index));
  // A row is formatted only while its Cells are empty and a formatter is set; rows built with
  // texts are returned as they are.
  if (row.Cells.isEmpty() && FFormat) row.Cells = FFormat(row);
  return row.Cells;
}

int TGridModel::ColumnOf(const QString& Name) const {
  for (size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i].Name == Name) return static_cast<int>(i);
  return -1;
}

QString TGridModel::Cell(int RowIndex, const QString& ColumnName) const {
  const int column = ColumnOf(ColumnName);
  if (RowIndex < 0 || RowIndex >= rowCount() || column < 0) return {};
  return Cells(RowIndex).value(column);
}

// ---- columns and rows ---------------------------------------------------------------------

std::vector<TGridColumn> JobsColumns() {
  // Columns marked hidden carry values that views and callers read by name without showing them.
  return {{"Graph", "", 22, false, TSortKind::Number},
          {"Outcome", "Outcome", 80},
          {"Type", "Type", 100},
          {"Action", "Action", 80},
          {"Name", "Name", 250},
          {"Schedules", "Schedules", 260},
          {"LastRun", "Last Run", 125},
          {"NextRun", "Next Run", 125},
          {"Rect", "", 0, true},
          {"Expand", "", 0, true, TSortKind::Number},
          {"RowHeight", "", 0, true, TSortKind::Number},
          {"ID", "", 0, true},
          {"Running", "", 0, true}};  // "1" while SQL Server Agent runs the job
}

std::vector<TGridColumn> InProgressColumns() {
  return {{"Graph", "", 22, false, TSortKind::Number},
          {"Progress", "Progress", 110, false, TSortKind::Number},
          {"Processed", "Processed", 150},
          {"Rate", "Rate", 85},
          {"TimeLeft", "Time Left", 70},
          {"Type", "Type", 100},
          {"Action", "Action", 80},
          {"Database", "Database", 130},
          {"Date", "Date", 125, false, TSortKind::Date},
          {"UserName", "User Name", 80, true}};
}

std::vector<TGridColumn> HistoryColumns() {
  return {{"Graph", "", 22, false, TSortKind::Number},
          {"Outcome", "Outcome", 80},
          {"Type", "Type", 100},
          {"Action", "Action", 80},
          {"Database", "Database", 130},
          {"Date", "Date", 125, false, TSortKind::Date},
          {"Duration", "Duration", 65, false, TSortKind::Date},
          {"UncompressedSize", "Uncompressed Size", 115},
          {"CompressedSize", "Compressed Size", 105},
          {"CompressedRate", "Compressed Rate", 105},
          {"CompressionLevel", "Compression Level", 120},
          {"Encrypted", "Encrypted", 80},
          {"Verified", "Verified", 80},
          {"UserName", "User Name", 150},
          {"ID", "", 0, true}};
}

QString FormatDuration(double StartTime, double EndTime) {
  // Times are day numbers, so the difference times 86400 gives seconds, and a negative span shows
  // as 00:00:00. For example, 0.5 days is 43200 s and shows as 12:00:00; hours do not wrap at 24,
  // so 1.5 days shows as 36:00:00.
  const auto seconds = std::max<long long>(0, std::llround((EndTime - StartTime) * 86400.0));
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::vector<TGridRow> BuildJobRows(jobs::TServerInfo& Server, const std::string& Database, const QString& FontName,
                                   int FontPoints) {
  const std::vector<TGridColumn> columns = JobsColumns();
  std::vector<TGridRow> rows;
  // The lock is held for the whole build, so the job list cannot change while its rows are copied.
  std::lock_guard lock(Server.DataLock());
  for (int i = 0; i < Server.FJobs->Count(); ++i) {
    const auto* job = dynamic_cast<const jobs::TBackupInfo*>(Server.FJobs->Items(i));
    // Skips items that are not backup jobs, and types outside the slot array, which JobKey and the
    // slot lookup would otherwise index out of range.
    if (!job || job->BackupType < 0 || job->BackupType >= jobs::TBackupInfo::kJobSlots) continue;
    if (!Database.empty()) {
      bool selects = false;
      for (int d = 0; d < job->FDatabases.Count(); ++d)
        selects = selects || (job->FDatabases.Items(d)->DatabaseName == Database && job->FDatabases.Items(d)->Selected);
      if (!selects) continue;
    }
    const jobs::TScheduleList& slot = job->FJobSlots[static_cast<size_t>(job->BackupType)];
    TGridRow row = NewRow(columns.size());
    Set(row, columns, "Type", TypeTitle(job->BackupType));
    Set(row, columns, "Action", ActionTitle(job->FAction));
    Set(row, columns, "Schedules", ScheduleText(slot, FontName, FontPoints));
    const int count = slot.Count();
    // Each schedule takes kGridRowSize - 2 pixels, plus 2 for the whole, and never less than one
    // row; if kGridRowSize were 20, three schedules would give 18 * 3 + 2 = 56.
    row.ExpandedHeight = std::max((kGridRowSize - 2) * count + 2, kGridRowSize);
    // Jobs with fewer than two schedules have no expander state (-1); the others start expanded
    // (1).
    row.Expand = count < 2 ? -1 : 1;
    Set(row, columns, "RowHeight", QString::number(row.ExpandedHeight), row.ExpandedHeight);
    Set(row, columns, "Expand", QString::number(row.Expand), row.Expand);
    Set(row, columns, "Name", Q(slot.FJobName));
    // A job that never ran keeps the Unknown outcome and picture 4, unless it is running now.
    TOutcome outcome{QStringLiteral("Unknown"), 4};
    if (slot.FLastRun != 0) {
      Set(row, columns, "LastRun", FormatDayNumber(slot.FLastRun), slot.FLastRun);
      outcome = JobOutcome(slot.FLastRunOutcome);
    } else {
      Set(row, columns, "LastRun", QStringLiteral("Never Run"));
    }
    // While SQL Server Agent runs the job, its row says so, whatever the last run's outcome.
    if (slot.FRunning) outcome = {QStringLiteral("Running"), kStatePictureInProgress};
    Set(row, columns, "Outcome", outcome.Text);
    Set(row, columns, "Graph", QString::number(outcome.Graph), outcome.Graph);
    row.Graph = outcome.Graph;
    // Next Run stays blank when the schedule list reports no next run.
    if (slot.FNextRun != jobs::TScheduleList::kNoNextRun)
      Set(row, columns, "NextRun", FormatDayNumber(slot.FNextRun), slot.FNextRun);
    row.Key = JobKey(*job);
    Set(row, columns, "ID", Q(row.Key));
    Set(row, columns, "Running", slot.FRunning ? QStringLiteral("1") : QStringLiteral("0"));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TGridRow> BuildInProgressRows(jobs::TServerInfo& Server, const std::string& Database,
                                          TActivityMeters& Meters) {
  const std::vector<TGridColumn> columns = InProgressColumns();
  std::vector<TGridRow> rows;
  std::lock_guard lock(Server.DataLock());
  // The samples are the agent's counts at the refresh that read them, however often the
  // view is built from one refresh.
  const double seconds = Server.FLastActivityRefresh * 86400.0;
  // Meter keys start with the server's ID and a newline, so the clean-up below touches only this
  // server's meters.
  const std::string prefix = Server.FID + '\n';
  std::set<std::string> running;
  for (int i = 0; i < Server.FActivity->Count(); ++i) {
    const auto* job = dynamic_cast<const jobs::TBackupInfo*>(Server.FActivity->Items(i));
    if (!job) continue;
    const jobs::TRunProperties& run = job->RunProperties();
    // There is one meter per server, job name and database, with newlines separating the three
    // parts.
    const std::string meterKey = prefix + job->Name + '\n' + run.DatabaseName;
    running.insert(meterKey);
    jobs::TProgressMeter& meter = Meters[meterKey];
    // Every running job is sampled, even when the database filter hides its row, so its rate stays
    // current if the filter later changes.
    meter.Add(seconds, run.Processed.load());
    if (!SameDatabase(Database, run.DatabaseName)) continue;
    const jobs::TProgressFigures figures = meter.Figures(run.Total.load());
    TGridRow row = NewRow(columns.size());
    row.Key = job->Name;  // the agent's name of the job, which its Stop sends; empty from older agents
    row.Graph = kStatePictureInProgress;
    Set(row, columns, "Graph", QString::number(row.Graph), row.Graph);
    // The sort value is -1 when the total is unknown, which PaintProgress takes as no bar.
    Set(row, columns, "Progress", Q(jobs::PercentText(figures)), figures.HasTotal() ? figures.Percent() : -1);
    Set(row, columns, "Processed", Q(jobs::AmountText(figures)), static_cast<double>(figures.DoneKB));
    Set(row, columns, "Rate", Q(jobs::RateText(figures)), figures.RateKB);
    Set(row, columns, "TimeLeft", Q(jobs::TimeLeftText(figures)), figures.SecondsLeft());
    Set(row, columns, "Action", ActionTitle(job->FAction));
    Set(row, columns, "Type", TypeTitle(job->BackupType));
    Set(row, columns, "Database", Q(run.DatabaseName));
    Set(row, columns, "Date", FormatDayNumber(run.StartTime), run.StartTime);
    Set(row, columns, "UserName", Q(run.UserName));
    rows.push_back(std::move(row));
  }
  // Meters of this server's jobs that no longer run are dropped; other servers' meters stay.
  std::erase_if(Meters, [&](const auto& Entry) {
    return Entry.first.rfind(prefix, 0) == 0 && !running.contains(Entry.first);
  });
  return rows;
}

namespace {

// What the History grid shows of an entry, copied under the data lock.
struct THistoryRecord {
  bool Restore = false;
  int Code = 0;
  bool Stopped = false;
  double Start = 0;
  double End = 0;
  std::string TypeLetter;
  std::string Database;
  std::string UserName;
  std::int64_t DataSize = 0;
  std::int64_t CompressedSize = 0;
  int CompressionRatio = 0;
  int CompressionLevel = 0;
  int Encryption = -1;
  int Verified = 0;
};

// Copies the fields the grid shows out of the entry, taking each from the restore or backup
// properties by kind; for restores the size fields stay zero and Encryption stays -1.
THistoryRecord RecordOf(const jobs::TLogInfo& Entry) {
  THistoryRecord r;
  r.Restore = Entry.FKind == jobs::lkRestore;
  r.Code = r.Restore ? Entry.FRestore.ReturnCode : Entry.FBackup.ReturnCode;
  r.Stopped = jobs::WasStopped(r.Code, r.Restore ? Entry.FRestore.ReturnInfo : Entry.FBackup.ReturnInfo);
  r.Start = r.Restore ? Entry.FRestore.StartTime : Entry.FBackup.StartTime;
  r.End = r.Restore ? Entry.FRestore.EndTime : Entry.FBackup.EndTime;
  r.TypeLetter = r.Restore ? Entry.FRestore.RestoreType : Entry.FBackup.BackupType;
  r.Database = Entry.GetDatabaseName();
  r.UserName = r.Restore ? Entry.FRestore.UserName : Entry.FBackup.UserName;
  if (!r.Restore) {
    const jobs::TBackupLogProperties& b = Entry.FBackup;
    r.DataSize = b.DataSize;
    r.CompressedSize = b.CompressedSize;
    r.CompressionRatio = b.CompressionRatio;
    r.CompressionLevel = b.CompressionLevel;
    r.Encryption = b.Encryption;
    r.Verified = b.Verified;
  }
  return r;
}

QStringList HistoryCells(const std::vector<TGridColumn>& Columns, const THistoryRecord& R, const std::string& Key) {
  TGridRow row = NewRow(Columns.size());
  Set(row, Columns, "ID", Q(Key));
  Set(row, Columns, "Outcome", R.Stopped    ? CanceledTitle()
                               : R.Code < 0 ? QStringLiteral("Failed")
                                            : QStringLiteral("Successful"));
  Set(row, Columns, "Action", ActionTitle(R.Restore ? jobs::baRestore : jobs::baBackup));
  Set(row, Columns, "Type", TypeTitle(jobs::BackupTypeFromLetter(R.TypeLetter)));
  Set(row, Columns, "Database", Q(R.Database));
  Set(row, Columns, "Date", FormatDayNumber(R.Start));
  Set(row, Columns, "Duration", FormatDuration(R.Start, R.End));
  Set(row, Columns, "UserName", Q(R.UserName));
  // Sizes, compression, encryption and verification are filled only for backups with code 0; other
  // rows leave those cells blank.
  if (!R.Restore && R.Code == 0) {
    Set(row, Columns, "UncompressedSize", Q(jobs::FormatSizeKB(static_cast<double>(R.DataSize))));
    Set(row, Columns, "CompressedSize", Q(jobs::FormatSizeKB(static_cast<double>(R.CompressedSize))));
    // CompressionRatio is in hundredths of a percent, so 4567 shows as 45.67%.
    Set(row, Columns, "CompressedRate", QString::asprintf("%.2f%%", R.CompressionRatio / 100.0));
    Set(row, Columns, "CompressionLevel", Q(CompressionLevelName(R.CompressionLevel)));
    // Encryption -1 means none, so any value of 0 or above shows Yes.
    Set(row, Columns, "Encrypted", YesNo(R.Encryption >= 0));
    Set(row, Columns, "Verified", YesNo(R.Verified == 1));
  }
  return row.Cells;
}

}  // namespace

THistoryRows BuildHistoryRowsLazily(jobs::TServerInfo& Server, const std::string& Database) {
  // The columns and records are shared with the formatter returned in built.Format, so they live
  // as long as whatever holds that formatter.
  auto columns = std::make_shared<const std::vector<TGridColumn>>(HistoryColumns());
  auto records = std::make_shared<std::vector<THistoryRecord>>();
  THistoryRows built;
  {
    std::lock_guard lock(Server.DataLock());
    // The version is read under the same lock as the entries, so it matches exactly the rows
    // built.
    built.Version = Server.FHistory->Version();
    records->reserve(static_cast<size_t>(Server.FHistory->Count()));
    built.Rows.reserve(static_cast<size_t>(Server.FHistory->Count()));
    for (int i = 0; i < Server.FHistory->Count(); ++i) {
      const jobs::TLogInfo& entry = *Server.FHistory->Items(i);
      if (!SameDatabase(Database, entry.GetDatabaseName())) continue;
      TGridRow row;
      row.Key = HistoryKey(entry);
      // Source is the row's index into records, and it stays valid after sorting because each row
      // carries it along.
      row.Source = records->size();
      records->push_back(RecordOf(entry));
      built.Rows.push_back(std::move(row));
    }
  }
  // Runs outside the lock, since only the copied records are read here.
  for (TGridRow& row : built.Rows) {
    const THistoryRecord& r = (*records)[row.Source];
    // The picture follows the outcome: a stopped run gets 2, code 0 gets 0, code 1 gets 3, and any
    // other code gets 1.
    row.Graph = r.Stopped ? 2 : r.Code == 0 ? 0 : r.Code == 1 ? 3 : 1;  // 2: the picture of a canceled job
    row.SortValues.assign(columns->size(), 0);
    for (size_t c = 0; c < columns->size(); ++c) {
      const QString& name = (*columns)[c].Name;
      // Only Graph, Date and Duration get numeric sort values; the other columns sort by text and
      // keep 0.
      if (name == QStringLiteral("Graph")) row.SortValues[c] = row.Graph;
      else if (name == QStringLiteral("Date")) row.SortValues[c] = r.Start;
      else if (name == QStringLiteral("Duration")) row.SortValues[c] = r.End - r.Start;
    }
  }
  // The records are captured as const for the formatter, which only reads them.
  built.Format = [columns, records = std::shared_ptr<const std::vector<THistoryRecord>>(records)](const TGridRow& Row) {
    return HistoryCells(*columns, (*records)[Row.Source], Row.Key);
  };
  return built;
}

std::vector<TGridRow> BuildHistoryRows(jobs::TServerInfo& Server, const std::string& Database) {
  THistoryRows built = BuildHistoryRowsLazily(Server, Database);
  // Formats every row at once, for callers that need the texts without a lazy model.
  for (TGridRow& row : built.Rows) row.Cells = built.Format(row);
  return built.Rows;
}

std::uint64_t HistoryVersion(jobs::TServerInfo& Server) {
  std::lock_guard lock(Server.DataLock());
  return Server.FHistory->Version();
}

std::unique_ptr<jobs::TBackupClient> NewJobClient(jobs::TServerInfo& Server, const std::string& Key,
                                                  jobs::TBackupAction Action) {
  std::lock_guard lock(Server.DataLock());
  for (int i = 0; i < Server.FJobs->Count(); ++i) {
    const auto* job = dynamic_cast<const jobs::TBackupInfo*>(Server.FJobs->Items(i));
    if (!job || job->BackupType < 0 || job->BackupType >= jobs::TBackupInfo::kJobSlots || JobKey(*job) != Key)
      continue;
    auto client = std::make_unique<jobs::TBackupClient>();
    client->Assign(*job);
    // Besides the copied data, the job's own slot is stamped with its type, and the client is
    // given the requested action.
    client->FJobSlots[static_cast<size_t>(job->BackupType)].FBackupType = job->BackupType;
    client->FAction = Action;
    return client;
  }
  // When no job has that key, for example because it was removed after the rows were built, the
  // result is nullptr.
  return nullptr;
}

std::optional<jobs::TLogInfo> FindHistoryEntry(jobs::TServerInfo& Server, const std::string& Key) {
  std::lock_guard lock(Server.DataLock());
  for (int i = 0; i < Server.FHistory->Count(); ++i)
    if (HistoryKey(*Server.FHistory->Items(i)) == Key) return *Server.FHistory->Items(i);
  return std::nullopt;
}

// ---- the view -----------------------------------------------------------------------------

TGridView::TGridView(const QString& ObjectName, std::vector<TGridColumn> Columns, QWidget* Parent)
    : QTableView(Parent), FModel(new TGridModel(std::move(Columns), this)) {
  setObjectName(ObjectName);
  setModel(FModel);
  // The delegate is parented to the view and paints the Progress and Schedules cells and the
  // unfocused current row.
  setItemDelegate(new TGridDelegate(*this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(true);
  setIconSize(QSize(16, 16));
  verticalHeader()->hide();
  // Rows stay fixed at kGridRowSize unless ApplyRowHeights or ToggleExpand sets a row's height.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(kGridRowSize);
  verticalHeader()->setDefaultSectionSize(kGridRowSize);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setStretchLastSection(false);
  const auto& columns = FModel->Columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const int section = static_cast<int>(i);
    if (columns[i].Width > 0) setColumnWidth(section, columns[i].Width);
    setColumnHidden(section, columns[i].Hidden);
  }
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Section) {
    if (FModel->Columns()[static_cast<size_t>(Section)].Name == QStringLiteral("Schedules")) return;
    // A second click on a column sorted ascending flips it to descending; a click on a different
    // column, or on one sorted descending, sorts ascending.
    const bool again = FUserSortColumn == Section && horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder;
    FUserSortColumn = Section;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(Section, again ? Qt::DescendingOrder : Qt::AscendingOrder);
    FModel->sort(Section, horizontalHeader()->sortIndicatorOrder());
    // Heights are stored per row position, so they are reapplied after the rows move.
    ApplyRowHeights();
  });
  // A column the user widened from nothing shows again.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int Section, int, int NewSize) {
    // Only while rows are present, so resizes made while the grid is empty leave hidden columns
    // hidden.
    if (FModel->rowCount() > 0 && NewSize > 0 && Section >= 0 && Section < FModel->columnCount())
      setColumnHidden(Section, false);
  });
}

namespace {

// The highest growth every column may keep so that together they give back Over (0 when
// even that does not suffice); their whole growth when Over is not positive.
int GrowthLevel(std::vector<int> Extra, int Over) {
  // Largest extra first; the loop lowers a common cap over the top i columns until what they give
  // back reaches Over.
  std::sort(Extra.begin(), Extra.end(), std::greater<>());
  if (Extra.empty() || Over <= 0) return Extra.empty() ? 0 : Extra.front();
  long long above = 0;  // what the columns before i give back at the level Extra[i]
  for (size_t i = 1; i <= Extra.size(); ++i) {
    const int next = i < Extra.size() ? Extra[i] : 0;
    const long long given = above + static_cast<long long>(i) * (Extra[i - 1] - next);
    if (given >= Over) {
      // The level lies between next and Extra[i - 1]: the first i columns give the rest.
      const long long rest = Over - above;
      // Worked example with Extra 50, 30, 10 and Over 30. At i 1, lowering 50 to 30 gives 20. At i
      // 2, 20 + 2 * 20 = 60 reaches 30 with rest 10, so the level is 30 - ceil(10 / 2) = 25. The
      // first two columns then give 25 and 5, which totals 30.
      return static_cast<int>(Extra[i - 1] - (rest + static_cast<long long>(i) - 1) / static_cast<long long>(i));
    }
    above = given;
  }
  // Reached only when Over exceeds all the extra together, so level 0 makes every column give back
  // all of its extra.
  return 0;
}

}  // namespace

void TGridView::FitColumns() {
  const auto& columns = FModel->Columns();
  // Slack is -1 in grids without Schedules, which then take the proportional path at the end.
  const int slack = FModel->ColumnOf(QStringLiteral("Schedules"));
  std::vector<int> need(columns.size(), 0);
  std::vector<int> width(columns.size(), 0);
  int total = 0;
  int needed = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int column = static_cast<int>(i);
    if (columns[i].Hidden || column == slack) continue;
    // A column needs the wider of its header and its contents; it starts at its configured width
    // or that need, whichever is larger.
    need[i] = std::max(horizontalHeader()->sectionSizeHint(column), sizeHintForColumn(column));
    width[i] = std::max(columns[i].Width, need[i]);
    total += width[i];
    needed += need[i];
  }
  const int room = viewport()->width();
  if (slack >= 0) {
    // The schedules take what the other columns leave, so that the last columns stay in
    // view; what does not fit in a cell shows in the cell's tool tip. Until the schedules
    // have room to be read, the other columns give back, in turn: the growth of a long text
    // past its column's width (the most grown first, down to a common level: a name loses
    // its tail before a date loses a digit), then what a column has beyond its text, then a
    // job's name down to a short floor. The run dates give back nothing: cut, they no longer
    // say when. So that they stay in view, the name and then the schedules give way further,
    // down to floors; a view too narrow even for that scrolls to them instead.
    const int lastRun = FModel->ColumnOf(QStringLiteral("LastRun"));
    const int nextRun = FModel->ColumnOf(QStringLiteral("NextRun"));
    const int name = FModel->ColumnOf(QStringLiteral("Name"));
    const auto giveBack = [&](const std::function<int(size_t)>& Floor, int Schedules) {
      std::vector<int> extra(columns.size(), 0);
      for (size_t i = 0; i < columns.size(); ++i) {
        const int column = static_cast<int>(i);
        if (columns[i].Hidden || column == slack || column == lastRun || column == nextRun) continue;
        // What a column can give is its width above the pass's floor, and never below the header's
        // minimum section size.
        extra[i] = std::max(0, width[i] - std::max(Floor(i), horizontalHeader()->minimumSectionSize()));
      }
      // Over is how far the columns plus the schedules' target exceed the viewport; when nothing
      // is over, GrowthLevel returns the largest extra, so no column gives anything back.
      const int level = GrowthLevel(extra, total + Schedules - room);
      for (size_t i = 0; i < columns.size(); ++i) {
        const int given = std::max(0, extra[i] - level);
        width[i] -= given;
        total -= given;
      }
    };
    const auto nameDownTo = [&](int Floor) {
      // The name's floor is its need or Floor, whichever is smaller; every other column's floor is
      // its current width, so it gives nothing in this pass.
      return [&, Floor](size_t i) { return static_cast<int>(i) == name ? std::min(need[i], Floor) : width[i]; };
    };
    // The first pass gives back width above each configured width, and the second gives width
    // above the smaller of configured width and need. The third and fourth passes shrink only the
    // name: first toward kMinNameWidth for the wanted schedule width, then toward kLeastNameWidth
    // for the minimum.
    giveBack([&](size_t i) { return std::max(columns[i].Width, 0); }, kWantedScheduleWidth);
    giveBack([&](size_t i) { return std::min(std::max(columns[i].Width, 0), need[i]); }, kWantedScheduleWidth);
    giveBack(nameDownTo(kMinNameWidth), kWantedScheduleWidth);
    giveBack(nameDownTo(kLeastNameWidth), kMinScheduleWidth);
    for (size_t i = 0; i < columns.size(); ++i)
      if (!columns[i].Hidden && static_cast<int>(i) != slack) setColumnWidth(static_cast<int>(i), width[i]);
    // The schedules get the rest, never less than kLeastScheduleWidth; when that overflows the
    // viewport, the view scrolls.
    setColumnWidth(slack, std::max(kLeastScheduleWidth, room - total));
    return;
  }
  // Too wide for the view: columns give up what they have beyond their need, in proportion.
  const double shrink = total > room && total > needed ? std::min(1.0, double(total - room) / (total - needed)) : 0.0;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].Hidden) continue;
    setColumnWidth(static_cast<int>(i), width[i] - static_cast<int>(std::ceil((width[i] - need[i]) * shrink)));
  }
}

void TGridView::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  FitColumns();
}

void TGridView::Fill(std::vector<TGridRow> Rows, const QString& ResortColumn, TCellFormat Format) {
  // The current row is remembered by Key, since row positions change when the rows are replaced
  // and resorted.
  const int current = CurrentRow();
  const std::string currentKey = current >= 0 ? FModel->Row(current).Key : std::string();
  const int currentColumn = std::max(0, currentIndex().column());
  // Updates stay off while the rows, sort, heights and widths change, so the view repaints once.
  setUpdatesEnabled(false);
  FModel->SetRows(std::move(Rows), std::move(Format));
  // A sort the user chose by clicking a header takes precedence over the caller's ResortColumn.
  if (FUserSortColumn >= 0)
    FModel->sort(FUserSortColumn, horizontalHeader()->sortIndicatorOrder());
  else if (!ResortColumn.isEmpty())
    FModel->sort(FModel->ColumnOf(ResortColumn), Qt::AscendingOrder);
  ApplyRowHeights();
  FitColumns();
  setCurrentIndex(QModelIndex());
  clearSelection();
  // The old current row is restored if a row with the same key is still present; otherwise no row
  // is current or selected.
  for (int row = 0; !currentKey.empty() && row < FModel->rowCount(); ++row) {
    if (FModel->Row(row).Key != currentKey) continue;
    setCurrentIndex(FModel->index(row, currentColumn));
    selectRow(row);
    break;
  }
  setUpdatesEnabled(true);
}

int TGridView::CurrentRow() const {
  const QModelIndex index = currentIndex();
  return index.isValid() && index.row() < FModel->rowCount() ? index.row() : -1;
}

int TGridView::ExpandedHeight(int Row) const {
  const TGridRow& row = FModel->Row(Row);
  const int column = FModel->ColumnOf(QStringLiteral("Schedules"));
  // Rows with no schedule height, and grids without Schedules, use the default height.
  if (column < 0 || row.ExpandedHeight == 0) return kGridRowSize;
  // As high as the schedules' text needs where the font is larger than the rule expects.
  QTextDocument document;
  document.setDefaultFont(font());
  document.setDocumentMargin(1);
  document.setHtml(row.Cells.value(column));
  // The taller of the rule's height and the laid-out text's height, rounded up.
  return std::max(row.ExpandedHeight, static_cast<int>(std::ceil(document.size().height())));
}

void TGridView::ApplyRowHeights() {
  // Only the schedules make a row higher: the other grids keep every row at the default.
  if (FModel->ColumnOf(QStringLiteral("Schedules")) < 0) return;
  for (int r = 0; r < FModel->rowCount(); ++r)
    setRowHeight(r, FModel->Row(r).Expand == 0 ? kGridRowSize : ExpandedHeight(r));
}

void TGridView::ToggleExpand(int Row) {
  if (Row < 0 || Row >= FModel->rowCount()) return;
  TGridRow& row = FModel->Row(Row);
  // Rows with fewer than two schedules have no expander to toggle.
  if (row.Expand < 0) return;
  row.Expand = row.Expand == 1 ? 0 : 1;
  const int column = FModel->ColumnOf(QStringLiteral("Expand"));
  // The hidden Expand cell is kept equal to the row's state.
  if (column >= 0) row.Cells[column] = QString::number(row.Expand);
  setRowHeight(Row, row.Expand == 1 ? ExpandedHeight(Row) : kGridRowSize);
  viewport()->update();
}

QRect TGridView::ExpanderRect(int Row) const {
  const int column = FModel->ColumnOf(QStringLiteral("Schedules"));
  if (column < 0 || Row < 0 || Row >= FModel->rowCount()) return {};
  const QRect cell = visualRect(FModel->index(Row, column));
  const TImageList& images = Resources().ImageListNode;
  // The hit area matches where the delegate draws the expander: inset from the cell's corner, at
  // the image list's size.
  return {cell.left() + kExpanderInset, cell.top() + kExpanderInset, images.Width(), images.Height()};
}

void TGridView::mousePressEvent(QMouseEvent* Event) {
  QTableView::mousePressEvent(Event);
  // The base press runs first; then a right press makes the clicked row current and asks for the
  // menu, but an empty grid asks for no menu.
  if (Event->button() != Qt::RightButton || FModel->rowCount() == 0) return;
  const QModelIndex index = indexAt(Event->position().toPoint());
  if (index.isValid()) setCurrentIndex(index);
  emit PopupRequested(Event->globalPosition().toPoint());
}

void TGridView::contextMenuEvent(QContextMenuEvent* Event) {
  // The mouse's menu opens on the press; the menu key's opens on the current row, so that
  // the commands only this menu offers can be reached from the keyboard.
  const int row = CurrentRow();
  if (Event->reason() == QContextMenuEvent::Mouse || row < 0) {
    QTableView::contextMenuEvent(Event);
    return;
  }
  const QRect cell = visualRect(currentIndex());
  // The menu opens at the current cell's centre, pulled inside the viewport horizontally when the
  // cell is scrolled partly out of view.
  const QPoint at(std::clamp(cell.center().x(), 0, viewport()->width() - 1), cell.center().y());
  Event->accept();
  emit PopupRequested(viewport()->mapToGlobal(at));
}

void TGridView::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Delete && Event->modifiers() == Qt::NoModifier && CurrentRow() >= 0) {
    Event->accept();
    emit DeleteRequested();
    return;
  }
  QTableView::keyPressEvent(Event);
}

void TGridView::mouseReleaseEvent(QMouseEvent* Event) {
  QTableView::mouseReleaseEvent(Event);
  if (Event->button() != Qt::LeftButton || FModel->ColumnOf(QStringLiteral("Schedules")) < 0) return;
  const int row = CurrentRow();
  // A left release that lands on the current row's expander toggles that row.
  if (row >= 0 && ExpanderRect(row).contains(Event->position().toPoint())) ToggleExpand(row);
}

}  // namespace console::gui
