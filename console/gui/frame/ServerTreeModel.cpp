/*
 * Adapts the server tree to Qt's item model, with each QModelIndex carrying its TTreeNode pointer.
 * index, parent and rowCount therefore walk the tree directly, and the tree's top nodes are the
 * rows of the invisible root. The model registers as the tree's observer and turns its Begin/End
 * calls into Qt's insert, remove and reset notifications. Selection and expansion flow both ways:
 * the user's changes in the view are written to the tree. The tree's changes are replayed on the
 * view with FSyncing set, so the view's resulting signals are not fed back into the tree.
 */
#include "console/gui/frame/ServerTreeModel.h"

#include <QItemSelectionModel>
#include <QMimeData>

#include "console/gui/widgets/ImageLists.h"

namespace console::gui {

// The model is parented to the view, so the view's destruction deletes it; the selection model
// exists only after setModel, so the currentChanged connection must come after that call.
TServerTreeModel::TServerTreeModel(TServerTree& Tree, QTreeView& View) : QAbstractItemModel(&View), FTree(Tree), FView(View) {
  FTree.SetObserver(this);
  FView.setModel(this);
  connect(FView.selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& Current) {
    if (FSyncing) return;
    FTree.Select(NodeOf(Current));
    emit SelectedNodeChanged();
  });
  connect(&FView, &QTreeView::expanded, this, [this](const QModelIndex& Index) {
    if (!FSyncing && NodeOf(Index)) NodeOf(Index)->SetExpanded(true);
  });
  connect(&FView, &QTreeView::collapsed, this, [this](const QModelIndex& Index) {
    if (!FSyncing && NodeOf(Index)) NodeOf(Index)->SetExpanded(false);
  });
}

// Detaches from the tree so that the tree does not call into a destroyed model.
TServerTreeModel::~TServerTreeModel() { FTree.SetObserver(nullptr); }

TTreeNode* TServerTreeModel::NodeOf(const QModelIndex& Index) const {
  return Index.isValid() ? static_cast<TTreeNode*>(Index.internalPointer()) : nullptr;
}

QModelIndex TServerTreeModel::IndexOf(const TTreeNode* Node) const {
  if (!Node) return {};
  // The row is the node's own position among its siblings, as reported by Index(); only column 0
  // exists.
  return createIndex(Node->Index(), 0, const_cast<TTreeNode*>(Node));
}

QModelIndex TServerTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
  if (Column != 0 || Row < 0) return {};
  const TTreeNode* parent = NodeOf(Parent);
  // Out-of-range rows yield an invalid index; for example, Row 3 under a parent whose Count() is 3
  // gives QModelIndex().
  if (parent) return Row < parent->Count() ? createIndex(Row, 0, parent->Item(Row)) : QModelIndex();
  return Row < FTree.TopCount() ? createIndex(Row, 0, FTree.Top(Row)) : QModelIndex();
}

QModelIndex TServerTreeModel::parent(const QModelIndex& Child) const {
  const TTreeNode* node = NodeOf(Child);
  return node ? IndexOf(node->Parent()) : QModelIndex();
}

int TServerTreeModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.column() > 0) return 0;
  const TTreeNode* parent = NodeOf(Parent);
  return parent ? parent->Count() : FTree.TopCount();
}

QVariant TServerTreeModel::data(const QModelIndex& Index, int Role) const {
  const TTreeNode* node = NodeOf(Index);
  if (!node) return {};
  if (Role == Qt::DisplayRole || Role == Qt::EditRole) return QString::fromStdString(node->Text());
  if (Role == Qt::DecorationRole) {
    // The icon depends on whether the node is the tree's selected one, which is why
    // SelectionChanged repaints the viewport.
    const bool selected = node == FTree.Selected();
    return Resources().cxImageListTree.Icon(selected ? node->SelectedIndex() : node->ImageIndex());
  }
  return {};
}

Qt::ItemFlags TServerTreeModel::flags(const QModelIndex& Index) const {
  const TTreeNode* node = NodeOf(Index);
  if (!node) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TNodeKind kind = GetNodeKind(node);
  if (kind == nkGroup || kind == nkServer) flags |= Qt::ItemIsDragEnabled;
  if (kind == nkGroup) flags |= Qt::ItemIsDropEnabled | Qt::ItemIsEditable;
  return flags;
}

bool TServerTreeModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  TTreeNode* node = NodeOf(Index);
  if (Role != Qt::EditRole || GetNodeKind(node) != nkGroup || !OnRename) return false;
  OnRename(*node, Value.toString());
  return true;
}

// The drag carries no data: the dragged node is the tree's selected one.
QStringList TServerTreeModel::mimeTypes() const { return {QStringLiteral("application/x-arkwell-tree-node")}; }

QMimeData* TServerTreeModel::mimeData(const QModelIndexList& Indexes) const {
  if (Indexes.isEmpty()) return nullptr;
  auto* data = new QMimeData();
  // One empty payload under the model's single MIME type is enough for the view to recognise its
  // own drag.
  data->setData(mimeTypes().front(), QByteArray());
  return data;
}

void TServerTreeModel::BeginInsert(TTreeNode* Parent, int Index) { beginInsertRows(IndexOf(Parent), Index, Index); }
void TServerTreeModel::EndInsert() { endInsertRows(); }
void TServerTreeModel::BeginRemove(TTreeNode* Parent, int First, int Last) {
  beginRemoveRows(IndexOf(Parent), First, Last);
}
void TServerTreeModel::EndRemove() { endRemoveRows(); }
void TServerTreeModel::BeginReset() { beginResetModel(); }

void TServerTreeModel::EndReset() {
  endResetModel();
  // After a reset the view has forgotten which nodes were open, so the tree's expanded flags are
  // replayed; FSyncing stops the resulting expanded signals from writing back to the tree.
  FSyncing = true;
  for (int i = 0; i < FTree.TopCount(); ++i) RestoreExpansion(FTree.Top(i));
  FSyncing = false;
}

void TServerTreeModel::RestoreExpansion(TTreeNode* Node) {
  if (Node->Expanded()) FView.expand(IndexOf(Node));
  for (int i = 0; i < Node->Count(); ++i) RestoreExpansion(Node->Item(i));
}

void TServerTreeModel::NodeChanged(TTreeNode& Node) {
  const QModelIndex index = IndexOf(&Node);
  emit dataChanged(index, index);
}

void TServerTreeModel::ExpansionChanged(TTreeNode& Node) {
  FSyncing = true;
  FView.setExpanded(IndexOf(&Node), Node.Expanded());
  FSyncing = false;
}

void TServerTreeModel::SelectionChanged(TTreeNode* Node) {
  FSyncing = true;
  FView.selectionModel()->setCurrentIndex(IndexOf(Node), QItemSelectionModel::ClearAndSelect);
  FSyncing = false;
  FView.viewport()->update();
  emit SelectedNodeChanged();
}

}  // namespace console::gui
