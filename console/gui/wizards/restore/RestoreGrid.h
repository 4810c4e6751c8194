#pragma once
// What the pages of the restore wizard share: grids whose cells are addressed by column
// name, a set of files with its grid and information panel, the server the source page
// chose and the browsers, and dates as day numbers. REQUIRES: the UI thread.
#include <QDateTime>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/core/RestoreFileChecks.h"
#include "console/core/ServerFolders.h"
#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerInfo.h"

class QComboBox;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace console::gui {

// The server folder browser: files (empty when cancelled) or a folder (none when cancelled).
using TPickServerFiles = std::function<std::vector<std::string>(QWidget* Owner, jobs::TServerInfo& Server,
                                                                const std::string& StartPath, TFileKind Kind,
                                                                bool MultiSelect)>;
using TPickServerFolder = std::function<std::optional<std::string>(QWidget* Owner, jobs::TServerInfo& Server,
                                                                   const std::string& StartPath, TFileKind Kind)>;

}  // namespace console::gui

namespace console::gui::restore {

// What a page asks of its wizard at the time it needs it: the server of the source page
// (null while none is chosen) and the browsers, which tests may replace after the pages
// are made. The wizard outlives its pages.
struct TPageServices {
  std::function<jobs::TServerInfo*()> Server;
  const TPickServerFiles* PickFiles = nullptr;
  const TPickServerFolder* PickFolder = nullptr;
};

// The information panel above a file grid: icon, text and the password link.
struct TInfoPanel {
  QWidget* Panel = nullptr;
  QLabel* Icon = nullptr;
  QLabel* Text = nullptr;
  QLabel* PasswordLink = nullptr;

  void Show(const TFileValidation& Validation, bool WrongPassword) const;
  // A fault of the whole set (a gap in the log chain), said over whatever the files say.
  void ShowProblem(const std::string& Problem) const;
};

// The backup files of one page, their grid and their panel; the page owns the widgets.
struct TFileSet {
  jobs::TRestoreFileList Files;
  QTableWidget* Grid = nullptr;
  TInfoPanel Info;
};

QString Q(const std::string& Text);
QString DateText(double Value);
QString TypeText(int Type);

extern const QStringList kFileColumns;
extern const QStringList kFileCaptions;
extern const QStringList kHiddenColumns;
constexpr int kMinFileNameWidth = 200;

int Column(const QTableWidget* Grid, const QString& Name);
QTableWidgetItem* Cell(QTableWidget* Grid, int Row, const QString& Name);
QTableWidget* NewGrid(const char* Name, QStringList Columns, QStringList Captions, QWidget* Parent);
QLabel* NewLabel(const char* Name, const QString& Text, QWidget* Parent);
TInfoPanel NewInfoPanel(const char* Name, const char* IconName, const char* LabelName, const char* LinkName,
                        QWidget* Parent);
QPixmap ValidationPicture(TValidationPicture Picture);
int RowOfFile(QTableWidget* Grid, const std::string& ID);

// Server's databases in Combo (shown by display name, keyed by name), none chosen.
void FillDatabaseCombo(QComboBox* Combo, jobs::TServerInfo* Server);
// The database chosen in Combo, looked up by name: a refresh meanwhile may have added a
// database before it in the server's list. Null when none is chosen or it is gone.
const jobs::TDatabaseProperties* ChosenDatabase(jobs::TServerInfo* Server, const QComboBox* Combo);

}  // namespace console::gui::restore
