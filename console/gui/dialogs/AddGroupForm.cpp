/*
 * Builds the Add Group dialog and keeps its OK button in step with the typed name and the chosen
 * level. Prepare copies the main tree's groups into a widget tree, stores each node's address in
 * its item, and selects the given node's group. Every edit, radio click or selection change reruns
 * EditGroupNameChange, which asks HasGroupNamed whether the name is taken at that level. OK
 * records the parent group. Each showing clears the name and chooses the sub-group level.
 */
#include "console/gui/dialogs/AddGroupForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "console/gui/widgets/Help.h"
#include "console/gui/widgets/Messages.h"

namespace console::gui {
namespace {

// This role holds each item's TTreeNode address as a quintptr.
constexpr int kNodeRole = Qt::UserRole + 1;

TTreeNode* NodeOfItem(const QTreeWidgetItem* Item) {
  // Reverses the cast made in Prepare; a null item gives nullptr.
  return Item ? reinterpret_cast<TTreeNode*>(Item->data(0, kNodeRole).value<quintptr>()) : nullptr;
}

}  // namespace

TAddGroupForm::TAddGroupForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("AddGroupForm"));
  setWindowTitle(msg::kAddGroupCaption);
  BindHelpKey(this, msg::kTopicManagingGroups);
  setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);
  resize(386, 339);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Group Name:"), this));
  EditGroupName = new QLineEdit(this);
  EditGroupName->setObjectName(QStringLiteral("EditGroupName"));
  layout->addWidget(EditGroupName);
  layout->addWidget(new QLabel(QStringLiteral("Level:"), this));
  RadioButtonTopLevel = new QRadioButton(QStringLiteral("Top level group"), this);
  RadioButtonTopLevel->setObjectName(QStringLiteral("RadioButtonTopLevel"));
  RadioButtonSubLevel = new QRadioButton(QStringLiteral("Sub-group of"), this);
  RadioButtonSubLevel->setObjectName(QStringLiteral("RadioButtonSubLevel"));
  layout->addWidget(RadioButtonTopLevel);
  layout->addWidget(RadioButtonSubLevel);
  TreeViewGroup = new QTreeWidget(this);
  TreeViewGroup->setObjectName(QStringLiteral("TreeViewGroup"));
  TreeViewGroup->setHeaderHidden(true);
  TreeViewGroup->setIndentation(19);
  layout->addWidget(TreeViewGroup, 1);
  auto* buttons = new QHBoxLayout();
  ButtonOK = new QPushButton(QStringLiteral("&OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  buttons->addStretch();
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonCancel);
  layout->addLayout(buttons);
  connect(EditGroupName, &QLineEdit::textChanged, this, [this] { EditGroupNameChange(); });
  connect(RadioButtonTopLevel, &QRadioButton::clicked, this, [this] { EditGroupNameChange(); });
  connect(RadioButtonSubLevel, &QRadioButton::clicked, this, [this] { EditGroupNameChange(); });
  connect(TreeViewGroup, &QTreeWidget::currentItemChanged, this, [this] { EditGroupNameChange(); });
  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TAddGroupForm::Prepare(TServerTree& Tree, TTreeNode* Node) {
  FTree = &Tree;
  FParentNode = nullptr;
  // Clearing first drops the items of an earlier call. With no node the tree stays empty, so
  // SelectedGroup returns nullptr even for the sub-group choice.
  TreeViewGroup->clear();
  if (!Node) return;
  const TTreeNode* chosen = GetGroupNode(Node);
  std::map<const TTreeNode*, QTreeWidgetItem*> items;
  QTreeWidgetItem* select = nullptr;
  for (TTreeNode* node : Tree.DepthFirst()) {
    if (GetNodeKind(node) != nkGroup) continue;
    // A group below a server cannot be, so every group's parent is a listed group or the top.
    const auto parent = items.find(node->Parent());
    auto* item = parent == items.end() ? new QTreeWidgetItem(TreeViewGroup) : new QTreeWidgetItem(parent->second);
    item->setText(0, QString::fromStdString(node->Text()));
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    items[node] = item;
    if (node == chosen) select = item;
  }
  // When no listed group matches chosen, the first top-level group is selected, if there is one.
  if (!select && TreeViewGroup->topLevelItemCount() > 0) select = TreeViewGroup->topLevelItem(0);
  if (select) {
    TreeViewGroup->setCurrentItem(select);
    select->setExpanded(true);
  }
}

QString TAddGroupForm::GroupName() const { return EditGroupName->text(); }

TTreeNode* TAddGroupForm::SelectedGroup() const { return NodeOfItem(TreeViewGroup->currentItem()); }

void TAddGroupForm::EditGroupNameChange() {
  const QString name = EditGroupName->text();
  // An empty name, or a dialog not yet prepared, keeps OK disabled.
  if (name.isEmpty() || !FTree) {
    ButtonOK->setEnabled(false);
    return;
  }
  // At the top level the duplicate check uses a nullptr parent. As a sub-group it uses the tree's
  // current group, which may itself be nullptr.
  const TTreeNode* parent = RadioButtonSubLevel->isChecked() ? SelectedGroup() : nullptr;
  ButtonOK->setEnabled(!HasGroupNamed(*FTree, parent, name.toStdString()));
}

void TAddGroupForm::ButtonOKClick() {
  // Repeats the enabled check, so a taken or empty name is never accepted.
  if (!ButtonOK->isEnabled()) return;
  // FParentNode is set only here, so after Cancel it keeps the nullptr that Prepare gave it.
  FParentNode = RadioButtonSubLevel->isChecked() ? SelectedGroup() : nullptr;
  accept();
}

void TAddGroupForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  EditGroupName->clear();
  EditGroupName->setFocus();
  // setChecked emits no clicked, so the check is run by hand below. With the name just cleared, OK
  // starts disabled.
  RadioButtonSubLevel->setChecked(true);
  EditGroupNameChange();
}

}  // namespace console::gui
