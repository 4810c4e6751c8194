#pragma once
// The restore wizard's destination page: overwrite a database of the server or create a
// new one, the names and folders of the restored files (a tree of file groups, editable
// only when a full backup brings the data files), and, over a database in use, how many
// other connections it has (counted on a worker of the page's own) and whether the
// restore closes them. REQUIRES: the UI thread; the page joins its worker when destroyed.
#include <QWidget>
#include <optional>
#include <string>
#include <thread>

#include "console/core/RestoreJob.h"
#include "console/gui/wizards/restore/RestoreGrid.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace console::gui::restore {

class TDestinationPage : public QWidget {
  Q_OBJECT
 public:
  explicit TDestinationPage(TPageServices Services, QWidget* Parent = nullptr);
  ~TDestinationPage() override;

  void ShowDatabases();
  std::string ChosenDatabaseName() const;  // the existing database chosen, "" for none
  void KeepDatabase(const std::string& Name);
  // Chooses Name to overwrite, or, when the server has none of that name, a new database
  // of that name.
  void SelectDatabase(const std::string& Name);
  // A new database named Name.
  void ChooseNewDatabase(const std::string& Name);
  // Overwrites Name, when it is not what was chosen on the last entry already.
  void Preselect(const std::string& Name);
  // A set of several databases restores each over itself: none is chosen here.
  void ChooseNoDatabase();
  // What the files allow: a new database only from a full backup, no choice for several.
  void Offer(const TFileValidation& Validation);

  bool Overwrite() const;
  bool NewDatabase() const;
  bool CloseConnections() const;
  std::string Name() const;  // the database restored into, "" while none is chosen
  // 0 when the tail of the database overwritten may be backed up first, 1 when not; none
  // when nothing is chosen to tell.
  std::optional<int> BackupLogTag() const;

  // Enables the fields of the choice made.
  void ShowChoice();
  void CountConnections();
  void ShowFileTree(jobs::TRestoreFileList& Files, bool Editable);
  TFileTree Tree() const;
  bool CanLeave(const TFileValidation& Validation) const;

 signals:
  void Changed();

 private:
  void ConnectionsCounted(const std::string& Database, int Count);
  void TreeToView(const TFileTree& Tree);
  void BrowseItem(QTreeWidgetItem* Item);

  TPageServices FServices;
  QRadioButton* RadioButtonExistDatabase;
  QComboBox* ComboBoxExistDatabase;
  QRadioButton* RadioButtonNewBackup;
  QLineEdit* EditNewBackup;
  QLabel* LabelCheckName;
  QLabel* LabelCheckDatabase;
  QLabel* LabelConnections;  // the other connections in the database overwritten
  QCheckBox* CheckBoxCloseConnections;
  QTreeWidget* PropertiesFileGroup;
  QPushButton* btnBrowseTreeItem;
  std::string FLastPreselected;
  std::thread FCountThread;
};

}  // namespace console::gui::restore
