#pragma once
// The server tree shown in a QTreeView: a Qt model over console::TServerTree that follows
// the tree's changes (TTreeObserver) and keeps the view's selection and expanded nodes in
// step with the tree's. Pictures come from the tree image list. A group's name may be edited
// in place. REQUIRES: the UI thread.
#include <QAbstractItemModel>
#include <QPointer>
#include <QTreeView>
#include <functional>

#include "console/core/ServerTree.h"

namespace console::gui {

class TServerTreeModel : public QAbstractItemModel, public TTreeObserver {
  Q_OBJECT
 public:
  TServerTreeModel(TServerTree& Tree, QTreeView& View);
  ~TServerTreeModel() override;

  QModelIndex IndexOf(const TTreeNode* Node) const;
  TTreeNode* NodeOf(const QModelIndex& Index) const;

  QModelIndex index(int Row, int Column, const QModelIndex& Parent) const override;
  QModelIndex parent(const QModelIndex& Child) const override;
  int rowCount(const QModelIndex& Parent) const override;
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex& Index, int Role) const override;
  // Groups and servers may be dragged, onto groups; the view applies the tree's rules.
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // A group's name edited in place (F2) goes to OnRename, which may refuse it.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  std::function<void(TTreeNode& Group, const QString& Name)> OnRename;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& Indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

  void BeginInsert(TTreeNode* Parent, int Index) override;
  void EndInsert() override;
  void BeginRemove(TTreeNode* Parent, int First, int Last) override;
  void EndRemove() override;
  void BeginReset() override;
  void EndReset() override;
  void NodeChanged(TTreeNode& Node) override;
  void ExpansionChanged(TTreeNode& Node) override;
  void SelectionChanged(TTreeNode* Node) override;

 signals:
  // The tree's selected node changed, by the user or by the tree itself.
  void SelectedNodeChanged();

 private:
  void RestoreExpansion(TTreeNode* Node);
  TServerTree& FTree;
  QTreeView& FView;
  bool FSyncing = false;  // the view follows the tree; its signals are not sent back
};

}  // namespace console::gui
