#pragma once
// The server folder browser: picks a folder, or one or more files, on the SQL Server's
// machine through its agent ("getdir" lists the mount points and folders, "makedir" makes
// a new folder). The tree shows the server, its mount points as drives and, below them,
// folders listed when first opened (an unlisted node has one child "*"); in file mode the
// list shows the selected folder's files that pass the chosen file type. When the agent's
// options name an object store (or the start folder is an s3:// location), a drive
// "s3://" lists the buckets and, below them, their prefixes, also through "getdir"; no
// folder is made there. A typed s3:// location is taken as it stands.
//
// Every listing and New Folder runs on a worker thread over the browser's own connection,
// made for each opening: the window stays responsive and shows its busy panel meanwhile.
// Requests made while one runs wait their turn, in order. Closing the window drops what is
// still on its way.
//
// Use SelectServerFolder / SelectServerFiles, or Browse on an instance; a test may call
// Prepare and show() to drive the window without a modal loop.
// REQUIRES: the UI thread for every member; the server outlives the opening.
#include <QDialog>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/core/ServerFolders.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace jobs {
class SqlQuery;
class TServerInfo;
}

namespace console::gui {

class TExecutingPanel;
struct TBrowserLink;

class TOpenFileForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOpenFileForm(QWidget* Parent = nullptr);
  ~TOpenFileForm() override;

  // Sets up the next opening. StartPath: a folder (folder mode) or a file path (file
  // mode); empty starts at the server's backup folder.
  void Prepare(jobs::TServerInfo& Server, bool FileMode, bool MultiSelect, const std::string& StartPath,
               TFileKind Kind);
  // Prepare, then shown modally; true when the user confirmed. Then read SelectedFiles
  // (file mode) or FolderPath (folder mode).
  bool Browse(jobs::TServerInfo& Server, bool FileMode, bool MultiSelect, const std::string& StartPath,
              TFileKind Kind);

  // Selects the node of the folder Path, listing each folder on the way (from the longest
  // mount point that holds it). Done gets true when every component was found; otherwise
  // the deepest existing part stays selected.
  void SelectPath(const std::string& Path, std::function<void(bool)> Done = {});
  // The node's folder with a trailing "/" ("/srv/backup/"); empty for the server's node.
  std::string GetFolderPath(const QTreeWidgetItem* Node) const;
  // Asks for a name and makes that folder in the selected one.
  void NewFolder();
  // New Folder once the name is known: refused names and names already there do nothing.
  void CreateFolder(const QString& Name);

  // True while a listing or New Folder is on its way or waiting, or its busy panel shows.
  bool Busy() const;
  const std::vector<std::string>& SelectedFiles() const { return FSelectedFiles; }
  std::string FolderPath() const;

  QTreeWidget* TreeView;
  QTreeWidget* ListView;
  QSplitter* Splitter;
  QWidget* PanelFile;
  QLineEdit* EditFilename;
  QComboBox* ComboBoxFileType;
  QWidget* PanelFolder;
  QLineEdit* EditPath;
  QPushButton* btnNewFolder;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  using TWork = std::function<void(jobs::SqlQuery&)>;
  using TDone = std::function<void(const std::string& Error)>;

  void Open();
  void Close();
  void Enqueue(std::function<void()> Step);
  void StartQueued();
  void UpdateBusyPanel();
  void RunOnWorker(TWork Work, TDone Done);
  void LoadFolder(QTreeWidgetItem* Node, std::function<void()> Then = {});
  void FillNode(QTreeWidgetItem* Node, const std::vector<TFolderEntry>& Entries);
  void WalkPath(QTreeWidgetItem* Node, std::vector<std::string> Components, size_t Index,
                std::function<void(bool)> Done);
  void FillFileList(const QTreeWidgetItem* Node);
  void NodeSelected(QTreeWidgetItem* Node);
  void FileSelectionChanged();
  void UpdateButtons();
  void OkClicked();
  QTreeWidgetItem* AddFolderNode(QTreeWidgetItem* Parent, const QString& Name, bool Drive);
  QTreeWidgetItem* SelectedNode() const;
  bool IsUnlisted(const QTreeWidgetItem* Node) const;
  bool CanMakeFolderIn(const QTreeWidgetItem* Node) const;

  TExecutingPanel* FBusyPanel;
  jobs::TServerInfo* FServer = nullptr;
  bool FFileMode = false;
  TFileKind FFileKind = fkBackupFiles;
  std::string FInitialFolder;
  std::string FInitialFile;
  std::vector<std::string> FDrives;
  std::vector<std::string> FSelectedFiles;
  std::map<const QTreeWidgetItem*, std::vector<TFolderEntry>> FFiles;  // of each listed folder
  QString FSelectionText;  // what the file list's selection put into EditFilename
  std::shared_ptr<TBrowserLink> FLink;
  std::deque<std::function<void()>> FQueue;
  bool FRunning = false;
  int FOpening = 0;  // counts openings; answers of an earlier one are dropped
};

// Folder mode, one folder: the chosen folder ("/" stays "/"), or none when cancelled.
std::optional<std::string> SelectServerFolder(QWidget* Parent, jobs::TServerInfo& Server,
                                              const std::string& StartPath, TFileKind Kind = fkBackupFiles);
// File mode: the full paths of the chosen files; empty when cancelled.
std::vector<std::string> SelectServerFiles(QWidget* Parent, jobs::TServerInfo& Server, const std::string& StartPath,
                                           TFileKind Kind, bool MultiSelect);

}  // namespace console::gui
