#pragma once
// The convert wizard: the user picks ".akb" files of this machine (ordinary file dialogs),
// the wizard reads each header locally, takes passwords where needed, and collects the
// output folder and two options. It starts nothing itself: after OK the caller hands it a
// new TConvertToMTFInfo (FillTask) and executes that (RunConvertWizard does both).
//
// Pages: 0 source files (grid, Add / Delete / Purge, information panel with the password
// link, a browse button on each unreadable row), 1 output settings, 2 summary. Next on
// page 0 needs ValidateConvertFiles' approval, on page 1 a usable output folder.
//
// Passwords typed here live only in this form and then in the task, never shown or stored.
// REQUIRES: the UI thread.
#include <QStringList>
#include <functional>
#include <optional>

#include "console/gui/wizards/WizardForm.h"
#include "jobs/model/RestoreFileInfo.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QTreeWidget;

namespace jobs {
class TBaseList;
class TConvertToMTFInfo;
}  // namespace jobs

namespace console::gui {

class TExecutingPanel;

// The dialogs the wizard opens; tests install their own answers.
struct TConvertWizardDialogs {
  // Files to open, starting at Start; more than one only when Multiple. Empty: canceled.
  std::function<QStringList(QWidget* Parent, const QString& Start, bool Multiple)> ChooseFiles;
  // A folder; empty: canceled.
  std::function<QString(QWidget* Parent, const QString& Title)> ChooseFolder;
  // The typed password; nullopt: canceled.
  std::function<std::optional<QString>(QWidget* Parent)> AskPassword;
};

class TConvertWizardForm : public TWizardForm {
  Q_OBJECT
 public:
  explicit TConvertWizardForm(QWidget* Parent = nullptr);
  ~TConvertWizardForm() override;

  // The options, a copy of the files and, as each file's FUndoFile, the output folder.
  void FillTask(jobs::TConvertToMTFInfo& Task) const;

  // Empty members keep the standard dialogs.
  static void SetDialogs(TConvertWizardDialogs Dialogs);

  QTreeWidget* GridViewFiles;
  QPushButton* btnAdd;
  QPushButton* btnDelete;
  QPushButton* btnPurge;
  QFrame* PanelFilesInfo;
  QLabel* IconFiles;
  QLabel* LabelFilesInfo;
  QLabel* LabelEnterPasswordFromFiles;
  QLineEdit* EditOutputFolder;
  QPushButton* btnOutputFolder;
  QCheckBox* CheckBoxOverwrite;
  QCheckBox* CheckBoxContinue;
  QLabel* ImageInvalidFilename;
  QLabel* LabelInvalidFilename;

  const jobs::TRestoreFileList& Files() const { return FFiles; }

 protected:
  bool CanLeavePage(int Index) const override;
  void BuildSummary(QTextEdit* Summary) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QWidget* MakeSourcePage();
  QWidget* MakeOptionPage();
  void btnAddClick();
  void btnDeleteClick();
  void btnPurgeClick();
  void BrowseRow(const QString& ID);
  void LabelEnterPasswordFromFilesClick();
  void btnOutputFolderClick();
  // Names into new files (Row -1), Password onto the locked rows (Names empty, Row -2),
  // or Names into the file of Row.
  void CheckBackupFiles(const QStringList& Names, const QString& Password, int Row);
  void ShowFileRow(const jobs::TRestoreFileInfo& File, int Row);
  // The information panel, the folder's problem and the buttons, after every change.
  void Refresh();
  void ShowFilesInfo();
  void ShowFolderProblem();
  jobs::TRestoreFileInfo* FileOfRow(int Row) const;

  jobs::TRestoreFileList FFiles;
  TExecutingPanel* FBusyPanel;
  bool FWrongPassword = false;  // the last password typed opened none of the locked files
};

// Shows the wizard modally; after OK a conversion task is added to Tasks and executed.
void RunConvertWizard(QWidget* Parent, jobs::TBaseList& Tasks);

}  // namespace console::gui
