/*
 * Adds the tree's own mouse, key and drag behaviour to a QTreeView that reads its nodes through
 * TServerTreeModel. The problem icon is a horizontal band of pixels at the left of a node's visual
 * rect. Moving over that band swaps the cursor and turns dragging off, and releasing on it emits
 * ProblemIconClicked. Drags are accepted only from this view itself, and only where AcceptsDrop
 * allows the current node onto the target. The move itself is made by DropOnGroup, not by Qt.
 */
#include "console/gui/frame/ServerTreeView.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "console/gui/frame/ServerTreeModel.h"

namespace console::gui {
namespace {

// The problem icon's span in pixels, measured from the left edge of the node's visual rect, with
// both ends included.
constexpr int kIconStart = 2;
constexpr int kIconEnd = 18;

}  // namespace

TServerTreeView::TServerTreeView(QWidget* Parent) : QTreeView(Parent) {
  setObjectName(QStringLiteral("TreeViewServerList"));
  setHeaderHidden(true);
  setIndentation(19);
  setMinimumWidth(20);
  setEditTriggers(QAbstractItemView::EditKeyPressed);  // F2 renames a group (the model's flags)
  setMouseTracking(true);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

TTreeNode* TServerTreeView::NodeAt(const QPoint& Point) const {
  return FModel ? FModel->NodeOf(indexAt(Point)) : nullptr;
}

bool TServerTreeView::IsOverNodeIcon(int X, const TTreeNode* Node) const {
  if (!FModel || !Node) return false;
  const int left = visualRect(FModel->IndexOf(Node)).left();
  return X >= left + kIconStart && X <= left + kIconEnd;
}

bool TServerTreeView::HasProblem(const TTreeNode* Node) {
  const jobs::TServerInfo* server = GetNodeKind(Node) == nkServer ? Node->Server() : nullptr;
  return server && (server->State() == jobs::ssNotSysAdmin || server->State() == jobs::ssError);
}

void TServerTreeView::mouseReleaseEvent(QMouseEvent* Event) {
  QTreeView::mouseReleaseEvent(Event);
  if (!FModel) return;
  TTreeNode* selected = FModel->NodeOf(currentIndex());
  if (Event->button() == Qt::RightButton && selected) {
    emit PopupRequested(Event->globalPosition().toPoint());
    return;
  }
  const QPoint at = Event->position().toPoint();
  if (Event->button() == Qt::LeftButton && HasProblem(selected) && NodeAt(at) == selected &&
      IsOverNodeIcon(at.x(), selected)) {
    setDragEnabled(false);  // the report's window must not be taken for a drag
    emit ProblemIconClicked(selected->Server());
    setDragEnabled(true);
  }
}

void TServerTreeView::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint at = Event->position().toPoint();
  const TTreeNode* node = NodeAt(at);
  const bool onProblem = HasProblem(node) && IsOverNodeIcon(at.x(), node);
  const Qt::CursorShape shape = onProblem ? Qt::PointingHandCursor : Qt::ArrowCursor;
  if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
  // Dragging is switched off exactly while the pointer is over a problem icon, so pressing there
  // never starts a drag.
  if (dragEnabled() == onProblem) setDragEnabled(!onProblem);
  QTreeView::mouseMoveEvent(Event);
}

void TServerTreeView::keyPressEvent(QKeyEvent* Event) {
  // Delete with no modifier on a current node is handled here; any other key press goes to
  // QTreeView.
  if (Event->key() == Qt::Key_Delete && Event->modifiers() == Qt::NoModifier && FModel &&
      FModel->NodeOf(currentIndex())) {
    Event->accept();
    emit DeleteRequested();
    return;
  }
  QTreeView::keyPressEvent(Event);
}

void TServerTreeView::mouseDoubleClickEvent(QMouseEvent* Event) {
  QTreeView::mouseDoubleClickEvent(Event);
  if (TTreeNode* node = NodeAt(Event->position().toPoint())) emit NodeDoubleClicked(node);
}

bool TServerTreeView::AcceptsAt(const QDropEvent& Event) const {
  if (Event.source() != this || !FModel) return false;
  // The dragged node is taken to be the current one, since the drag's MIME data carries nothing.
  return AcceptsDrop(FModel->NodeOf(currentIndex()), NodeAt(Event.position().toPoint()));
}

void TServerTreeView::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->source() == this) {
    Event->acceptProposedAction();
    return;
  }
  Event->ignore();
}

void TServerTreeView::dragMoveEvent(QDragMoveEvent* Event) {
  QTreeView::dragMoveEvent(Event);  // scrolls and draws the drop indicator
  if (AcceptsAt(*Event)) {
    Event->setDropAction(Qt::CopyAction);  // the view must not remove the dragged rows itself
    Event->accept();
  } else {
    Event->ignore();
  }
}

void TServerTreeView::dropEvent(QDropEvent* Event) {
  if (!AcceptsAt(*Event)) {
    Event->ignore();
    return;
  }
  // Accepting the drop as a copy keeps Qt's rows untouched; the node is moved only through
  // DropSelectedOn and the tree.
  Event->setDropAction(Qt::CopyAction);
  Event->accept();
  if (DropSelectedOn(NodeAt(Event->position().toPoint()))) emit NodeDropped();
  // The base dropEvent is not called, so the auto-scroll and drag state that it would end are
  // cleared here by hand.
  stopAutoScroll();
  setState(NoState);
  viewport()->update();
}

bool TServerTreeView::DropSelectedOn(TTreeNode* Target) {
  return FModel && DropOnGroup(FModel->NodeOf(currentIndex()), Target);
}

}  // namespace console::gui
