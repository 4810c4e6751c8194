#pragma once
// The server tree's view: a right click selects the node under the mouse and asks for its
// pop-up menu; the icon of a server with a problem shows the hand cursor and a click on it
// asks for the problem report (no drag starts there); groups and servers are dragged onto
// groups by the tree's rules (AcceptsDrop), only within this view.
//
// REQUIRES: the UI thread; Model is a TServerTreeModel set before use.
#include <QTreeView>

#include "console/core/ServerTree.h"

namespace console::gui {

class TServerTreeModel;

class TServerTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TServerTreeView(QWidget* Parent = nullptr);
  void SetTreeModel(TServerTreeModel* Model) { FModel = Model; }

  // True when X (viewport coordinates) lies on Node's icon.
  bool IsOverNodeIcon(int X, const TTreeNode* Node) const;
  // The node under a viewport point, or nullptr.
  TTreeNode* NodeAt(const QPoint& Point) const;
  // Drops the selected node on Target by the tree's rules; true when it moved.
  bool DropSelectedOn(TTreeNode* Target);

 signals:
  // Right button released with a node selected, at the global position.
  void PopupRequested(QPoint GlobalPos);
  // A click on the icon of the selected server, which has a problem.
  void ProblemIconClicked(jobs::TServerInfo* Server);
  void NodeDoubleClicked(TTreeNode* Node);
  // A drop moved the selected node.
  void NodeDropped();
  // The Delete key on the selected node (not while its name is edited).
  void DeleteRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  // A server node whose login is not a sysadmin or whose refresh failed.
  static bool HasProblem(const TTreeNode* Node);
  bool AcceptsAt(const QDropEvent& Event) const;
  TServerTreeModel* FModel = nullptr;
};

}  // namespace console::gui
