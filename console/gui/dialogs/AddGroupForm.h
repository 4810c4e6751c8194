#pragma once
// The Add Group dialog: the new group's name and where it goes, at the top level or below
// a group chosen in a tree of the main tree's groups. OK is enabled only for a name that
// no group at the chosen level has yet (letter case not counted). The dialog changes
// nothing but its own controls; the caller adds the group after OK.
//
// REQUIRES: the UI thread; the main tree outlives the dialog.
#include <QDialog>

#include "console/core/ServerTree.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace console::gui {

class TAddGroupForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAddGroupForm(QWidget* Parent = nullptr);

  // Node: the main tree's selected node (may be nullptr); its group is chosen first.
  void Prepare(TServerTree& Tree, TTreeNode* Node);
  // After OK: the group to add under (nullptr: the top level) and its name.
  TTreeNode* FParentNode = nullptr;
  QString GroupName() const;

  QLineEdit* EditGroupName;
  QRadioButton* RadioButtonTopLevel;
  QRadioButton* RadioButtonSubLevel;
  QTreeWidget* TreeViewGroup;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void EditGroupNameChange();
  void ButtonOKClick();
  // The main-tree group of the tree's selected item, or nullptr.
  TTreeNode* SelectedGroup() const;
  TServerTree* FTree = nullptr;
};

}  // namespace console::gui
