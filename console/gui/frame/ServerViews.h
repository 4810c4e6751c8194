#pragma once
// The Jobs, In Progress and History grids of the main window: table models over copies of
// a server's lists, taken under the server's data lock, and the views that draw them (the
// Schedules cell as rich text with its expander, the status pictures, the grey current
// row while the grid has no focus).
//
// A Jobs or History row keeps the key of its source (the SQL Server Agent job id with the
// backup type, or the history row's own id), never a list index: a command looks the key
// up under the data lock again, so a refresh that replaced the list between the click and
// the command finds the same job or nothing.
//
// REQUIRES: the UI thread; the Build functions take the server's data lock themselves.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/gui/widgets/LocaleDates.h"
#include "jobs/history/LogInfo.h"
#include "jobs/tasks/BackupClient.h"
#include "jobs/util/ProgressMeter.h"

namespace console::gui {

enum class TSortKind { Text, Number, Date };

struct TGridColumn {
  QString Name;
  QString Header;
  int Width = 0;
  bool Hidden = false;
  TSortKind Sort = TSortKind::Text;
};

// One row: a text per column, the value each column sorts by (Number and Date columns),
// the status picture, the source's key and, for jobs, the expander and expanded height.
struct TGridRow {
  QStringList Cells;  // empty in a row whose cells the model formats when first shown
  std::vector<double> SortValues;
  int Graph = 0;
  std::string Key;
  int Expand = -1;  // -1 no expander, 0 collapsed, 1 expanded
  int ExpandedHeight = 0;
  std::size_t Source = 0;  // of a row formatted when first shown: its record for the formatter
};

// The cells of a row whose model formats them when first shown.
using TCellFormat = std::function<QStringList(const TGridRow& Row)>;

inline constexpr int kGridRowSize = 18;

class TGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TGridModel(std::vector<TGridColumn> Columns, QObject* Parent = nullptr);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  // Stable: rows with equal values keep their order.
  void sort(int Column, Qt::SortOrder Order) override;

  // Replaces the rows (a model reset). With Format, rows without cells get theirs from it
  // when first shown, so that a long list costs only what is on the screen.
  void SetRows(std::vector<TGridRow> Rows, TCellFormat Format = {});
  const std::vector<TGridColumn>& Columns() const { return FColumns; }
  int ColumnOf(const QString& Name) const;
  const TGridRow& Row(int Index) const { return FRows.at(static_cast<size_t>(Index)); }
  TGridRow& Row(int Index) { return FRows.at(static_cast<size_t>(Index)); }
  // The row's cells, formatted now when they were not yet.
  const QStringList& Cells(int Index) const;
  QString Cell(int RowIndex, const QString& ColumnName) const;

 private:
  std::vector<TGridColumn> FColumns;
  mutable std::vector<TGridRow> FRows;  // cells filled in when first read
  TCellFormat FFormat;
};

// The grid columns of each view, in their order.
std::vector<TGridColumn> JobsColumns();
std::vector<TGridColumn> InProgressColumns();
std::vector<TGridColumn> HistoryColumns();

// Rows of Server's lists for a server node (Database empty) or a database node. Jobs count
// on a database node when they select exactly that database; activity and history when
// the names match without regard to ASCII letter case. FontName and FontPoints go into the
// schedule texts.
std::vector<TGridRow> BuildJobRows(jobs::TServerInfo& Server, const std::string& Database, const QString& FontName,
                                   int FontPoints);
// The meters of the running operations, by server, job and database, kept from one build
// of the In Progress rows to the next so that the rate and time left follow the agent's
// counts; a build drops the meters of the server's operations that ended.
using TActivityMeters = std::map<std::string, jobs::TProgressMeter>;
// Each running operation with its progress: the share of the agent's total as the
// "Progress" column's sort value (-1 without a total), amount, rate and time left.
std::vector<TGridRow> BuildInProgressRows(jobs::TServerInfo& Server, const std::string& Database,
                                          TActivityMeters& Meters);
std::vector<TGridRow> BuildHistoryRows(jobs::TServerInfo& Server, const std::string& Database);

// The History rows without their cells (key, picture, sort values), the formatter that
// gives their cells when shown, and the version of the server's history they show. Cheap
// for a long history: what costs is formatting, which only the rows on screen pay.
struct THistoryRows {
  std::vector<TGridRow> Rows;
  TCellFormat Format;
  std::uint64_t Version = 0;
};
THistoryRows BuildHistoryRowsLazily(jobs::TServerInfo& Server, const std::string& Database);
// The version of Server's history now (jobs::TLogList::Version).
std::uint64_t HistoryVersion(jobs::TServerInfo& Server);

// The time between two day numbers as "hh:nn:ss" with all its hours ("26:03:00").
QString FormatDuration(double StartTime, double EndTime);

// A client for Action on the job of Key, a copy taken under the data lock with the slot's
// backup type set so that the job actions touch exactly that job; nullptr when the server
// no longer lists it.
std::unique_ptr<jobs::TBackupClient> NewJobClient(jobs::TServerInfo& Server, const std::string& Key,
                                                  jobs::TBackupAction Action);
// A copy of the history entry of Key; empty when the server no longer lists it.
std::optional<jobs::TLogInfo> FindHistoryEntry(jobs::TServerInfo& Server, const std::string& Key);

// A grid of the main window: report style, 18-pixel rows and header, full-row selection.
// The Jobs grid draws its Schedules cells as rich text with the expander; a click on an
// expander collapses or expands the row. Columns are at least as wide as their header and
// cells need; the Schedules column takes the width the others leave (its full text is in
// the cell's tool tip), and in the other grids columns give up width beyond their need when
// the view is too narrow for them all.
class TGridView : public QTableView {
  Q_OBJECT
 public:
  TGridView(const QString& ObjectName, std::vector<TGridColumn> Columns, QWidget* Parent);
  TGridModel& Model() const { return *FModel; }
  // Replaces the rows; keeps a column the user sorted by, else sorts once by
  // ResortColumn (ascending). The current row stays the row of the same Key when the new
  // rows hold one (a refresh of its own never moves the user's row, so a command chosen
  // meanwhile acts on it); else there is no current row.
  void Fill(std::vector<TGridRow> Rows, const QString& ResortColumn, TCellFormat Format = {});
  // The current row, or -1.
  int CurrentRow() const;
  // Flips the expander of Row (nothing for a row without one) and sets its height.
  void ToggleExpand(int Row);
  // Where Row's expander is drawn, in viewport coordinates.
  QRect ExpanderRect(int Row) const;

 signals:
  // A right click on a row (made current) at the global position, or the menu key on the
  // current row at that row.
  void PopupRequested(QPoint GlobalPos);
  // The Delete key on the current row.
  void DeleteRequested();

 protected:
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  // The height of Row when expanded: the rule's, or more when its text needs it.
  int ExpandedHeight(int Row) const;
  void FitColumns();
  void ApplyRowHeights();
  TGridModel* FModel;
  int FUserSortColumn = -1;
};

}  // namespace console::gui
