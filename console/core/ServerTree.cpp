/*
 * Implements the windowless server tree. Nodes own their children through unique pointers under a
 * hidden root. Each change to text, images, expansion, insertion, removal or selection goes to the
 * observer at once unless an update bracket is open; in that case the outermost EndUpdate reports
 * one reset and then the selection. A server node holds a TServerNodeBinding that its server
 * writes through, so binding and clearing must stay paired or the server keeps the address of a
 * freed binding. Free functions classify nodes by image index and build the path, drag-and-drop
 * and group-name checks on that.
 */
#include "console/core/ServerTree.h"

#include <algorithm>
#include <utility>

namespace console {

// The server's view of its tree node: text and picture, and the database children that
// the refresh deletes and rebuilds (on the UI thread, handed over by the refresh's worker).
class TServerNodeBinding final : public jobs::TServerNode, public jobs::TDatabaseNodes {
 public:
  // Holds a reference only: the node owns this binding through FBinding and therefore outlives it.
  explicit TServerNodeBinding(TTreeNode& Node) : FNode(Node) {}

  void SetText(const std::string& Text) override { FNode.SetText(Text); }
  int ImageIndex() const override { return FNode.ImageIndex(); }
  // The normal and the selected picture both take the same index.
  void SetImages(int Index) override { FNode.SetImages(Index, Index); }

  // Goes through the tree so the observer hears the removal and a selection on a database moves up
  // to this server node.
  void DeleteAll() override { FNode.Tree().DeleteChildren(&FNode); }
  const jobs::TDatabaseProperties* SelectedDatabase() const override {
    const TTreeNode* selected = FNode.Tree().Selected();
    // Only a database child of this very node counts; the server node itself or any other
    // selection gives nullptr.
    if (!selected || selected->Parent() != &FNode || GetNodeKind(selected) != nkDatabase) return nullptr;
    return selected->Database();
  }
  bool Expanded() const override { return FNode.Expanded(); }
  void SetExpanded(bool Expanded) override { FNode.SetExpanded(Expanded); }
  void BeginUpdate() override { FNode.Tree().BeginUpdate(); }
  void EndUpdate() override { FNode.Tree().EndUpdate(); }
  void Add(const std::string& Text, const jobs::TDatabaseProperties* Entry, int Image) override {
    // The entry is kept as an address only; the new child does not own it.
    FNode.Tree().Add(&FNode, Text, Image)->SetDatabase(Entry);
  }
  int Count() const override { return FNode.Count(); }
  const jobs::TDatabaseProperties* Entry(int Index) const override { return FNode.Item(Index)->Database(); }
  void Select(int Index) override { FNode.Tree().Select(FNode.Item(Index)); }

 private:
  TTreeNode& FNode;
};

TTreeNode::TTreeNode(TServerTree& Tree, TTreeNode* Parent) : FTree(&Tree), FParent(Parent) {}

// Clearing first detaches the server, so it does not keep pointing at the binding freed with this
// node.
TTreeNode::~TTreeNode() { ClearData(); }

void TTreeNode::SetText(const std::string& Text) {
  // Unchanged text is not reported, so a refresh that writes the same text causes no view update.
  if (FText == Text) return;
  FText = Text;
  FTree->Changed(*this);
}

void TTreeNode::SetImages(int ImageIndex, int SelectedIndex) {
  if (FImageIndex == ImageIndex && FSelectedIndex == SelectedIndex) return;
  FImageIndex = ImageIndex;
  FSelectedIndex = SelectedIndex;
  FTree->Changed(*this);
}

void TTreeNode::BindServer(jobs::TServerInfo& Server, jobs::TUiThreadCall CallOnUiThread) {
  // Detaches any earlier server first, so it is not left pointing at the binding replaced below.
  ClearData();
  FServer = &Server;
  FBinding = std::make_unique<TServerNodeBinding>(*this);
  Server.SetNode(FBinding.get());
  Server.SetDatabaseNodes(FBinding.get(), std::move(CallOnUiThread));
}

void TTreeNode::ClearData() {
  // The server is detached only while it still points at this node's binding; if it was rebound to
  // another node since, that link is left alone.
  if (FServer && FBinding && FServer->Node() == FBinding.get()) {
    FServer->SetNode(nullptr);
    FServer->SetDatabaseNodes(nullptr, {});
  }
  FServer = nullptr;
  FDatabase = nullptr;
  FBinding.reset();
}

int TTreeNode::Level() const {
  // A top-level node's only ancestor is the hidden root, giving 0; a database under a server under
  // a group gives 2.
  int level = -1;  // the hidden root is the parent of the top level
  for (const TTreeNode* node = FParent; node; node = node->FParent) ++level;
  return level;
}

int TTreeNode::Index() const {
  if (!FParent) return 0;
  const auto& siblings = FParent->FChildren;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

TTreeNode* TTreeNode::NextSibling() const {
  if (!FParent) return nullptr;
  const int next = Index() + 1;
  // Uses FParent rather than Parent(), so top-level nodes find their siblings under the hidden
  // root as well.
  return next < FParent->Count() ? FParent->Item(next) : nullptr;
}

bool TTreeNode::HasAsAncestor(const TTreeNode* Node) const {
  // Starts at the parent, so a node is not its own ancestor; the hidden root is an ancestor of
  // every node.
  for (const TTreeNode* node = FParent; node; node = node->FParent) {
    if (node == Node) return true;
  }
  return false;
}

void TTreeNode::SetExpanded(bool Expanded) {
  if (FExpanded == Expanded) return;
  FExpanded = Expanded;
  FTree->ExpansionChanged(*this);
}

TServerTree::TServerTree() : FRoot(new TTreeNode(*this, nullptr)) {}

TServerTree::~TServerTree() {
  FObserver = nullptr;
  FSelected = nullptr;
  FRoot.reset();
}

TTreeNode* TServerTree::Add(TTreeNode* Parent, const std::string& Text, int ImageIndex) {
  return Insert(Parent, Container(Parent)->Count(), Text, ImageIndex);
}

TTreeNode* TServerTree::Insert(TTreeNode* Parent, int Index, const std::string& Text, int ImageIndex) {
  TTreeNode* container = Container(Parent);
  // Out-of-range positions are clamped: -5 inserts first, 99 under a node with 3 children inserts
  // at 3, as Add does.
  Index = std::clamp(Index, 0, container->Count());
  std::unique_ptr<TTreeNode> node(new TTreeNode(*this, container));
  // Fields are set directly rather than through SetText, so no NodeChanged goes out for a node the
  // observer has not been told about.
  node->FText = Text;
  node->FImageIndex = node->FSelectedIndex = ImageIndex;
  TTreeNode* added = node.get();
  // Report maps the hidden root to nullptr, the observer's top level.
  if (Reporting()) FObserver->BeginInsert(Report(container), Index);
  container->FChildren.insert(container->FChildren.begin() + Index, std::move(node));
  if (Reporting()) FObserver->EndInsert();
  return added;
}

void TServerTree::Move(TTreeNode* Node, TTreeNode* NewParent, int Index) {
  TTreeNode* from = Node->FParent;
  TTreeNode* to = Container(NewParent);
  // A move into the node itself or its own subtree is ignored without notice.
  if (to == Node || to->HasAsAncestor(Node)) return;
  BeginUpdate();  // a move is reported as a reset: views rebuild from the tree
  const int old = Node->Index();
  // The node leaves its old list before Index is clamped against the new one, so within one parent
  // positions count without it: moving the first of 3 to Index 2 puts it last.
  std::unique_ptr<TTreeNode> owned = std::move(from->FChildren[static_cast<size_t>(old)]);
  from->FChildren.erase(from->FChildren.begin() + old);
  Index = std::clamp(Index, 0, to->Count());
  owned->FParent = to;
  to->FChildren.insert(to->FChildren.begin() + Index, std::move(owned));
  EndUpdate();
}

void TServerTree::Delete(TTreeNode* Node) {
  if (!Node) return;
  TTreeNode* parent = Node->FParent;
  // The selection moves before the removal so it never refers to freed nodes; for a top-level node
  // it becomes nullptr.
  if (FSelected && (FSelected == Node || FSelected->HasAsAncestor(Node))) Select(Report(parent));
  const int index = Node->Index();
  if (Reporting()) FObserver->BeginRemove(Report(parent), index, index);
  std::unique_ptr<TTreeNode> owned = std::move(parent->FChildren[static_cast<size_t>(index)]);
  parent->FChildren.erase(parent->FChildren.begin() + index);
  owned.reset();
  if (Reporting()) FObserver->EndRemove();
}

void TServerTree::DeleteChildren(TTreeNode* Node) {
  TTreeNode* container = Container(Node);
  if (container->Count() == 0) return;
  // Unlike Delete, a selection on the container itself stays; only one below it moves up to the
  // container.
  if (FSelected && FSelected->HasAsAncestor(container)) Select(Report(container));
  if (Reporting()) FObserver->BeginRemove(Report(container), 0, container->Count() - 1);
  // The children are moved out before they are destroyed, so the container already reads empty
  // while their destructors run.
  auto children = std::move(container->FChildren);
  container->FChildren.clear();
  children.clear();
  if (Reporting()) FObserver->EndRemove();
}

void TServerTree::Clear() {
  BeginUpdate();
  // Cleared without SelectionChanged; the outermost EndUpdate reports the selection after the
  // reset.
  FSelected = nullptr;
  DeleteChildren(nullptr);
  EndUpdate();
}

std::vector<TTreeNode*> TServerTree::DepthFirst() const {
  std::vector<TTreeNode*> nodes;
  std::vector<TTreeNode*> pending;
  // Children are pushed in reverse so the stack pops them in order: top-level A with child a, then
  // B, gives A, a, B.
  for (int i = FRoot->Count() - 1; i >= 0; --i) pending.push_back(FRoot->Item(i));
  while (!pending.empty()) {
    TTreeNode* node = pending.back();
    pending.pop_back();
    nodes.push_back(node);
    for (int i = node->Count() - 1; i >= 0; --i) pending.push_back(node->Item(i));
  }
  return nodes;
}

void TServerTree::Select(TTreeNode* Node) {
  if (FSelected == Node) return;
  FSelected = Node;
  if (Reporting()) FObserver->SelectionChanged(Node);
}

void TServerTree::BeginUpdate() {
  // Only the outermost BeginUpdate starts a reset; nested calls just count.
  if (FUpdateDepth++ == 0 && FObserver) FObserver->BeginReset();
}

void TServerTree::EndUpdate() {
  // An unmatched EndUpdate is ignored, so the depth never goes below zero.
  if (FUpdateDepth == 0) return;
  if (--FUpdateDepth == 0 && FObserver) {
    FObserver->EndReset();
    // Reported after every reset, whether or not the selection changed.
    FObserver->SelectionChanged(FSelected);
  }
}

void TServerTree::Changed(TTreeNode& Node) {
  if (Reporting()) FObserver->NodeChanged(Node);
}

void TServerTree::ExpansionChanged(TTreeNode& Node) {
  if (Reporting()) FObserver->ExpansionChanged(Node);
}

TNodeKind GetNodeKind(const TTreeNode* Node) {
  if (!Node) return nkNone;
  // The kind comes from the image index alone: 0 group, 7 to 11 database, 1000 other, 255 server
  // item, any other value, the default -1 included, a server.
  const int image = Node->ImageIndex();
  if (image == kImageGroup) return nkGroup;
  if (image >= kImageFirstDatabase && image <= kImageLastDatabase) return nkDatabase;
  if (image == kImageOther) return nkOther;
  if (image == kImageServerItem) return nkServerItem;
  return nkServer;
}

TTreeNode* GetGroupNode(TTreeNode* Node) {
  switch (GetNodeKind(Node)) {
    case nkGroup: return Node;
    case nkServer: return Node->Parent();
    // At the top level Parent() gives nullptr, so a database under a top-level server has no
    // group.
    case nkDatabase: return Node->Parent() ? Node->Parent()->Parent() : nullptr;
    default: return nullptr;
  }
}

std::string GetNodePath(const TTreeNode* Node) {
  if (!Node) return {};
  // Database D under server S in group G gives "D*S*G"; Parent() stops below the hidden root,
  // which adds nothing.
  std::string path = Node->Text();
  for (const TTreeNode* node = Node->Parent(); node; node = node->Parent()) {
    path += "*" + node->Text();
  }
  return path;
}

jobs::TServerInfo* GetServerOfNode(const TTreeNode* Node) {
  switch (GetNodeKind(Node)) {
    case nkServer: return Node->Server();
    case nkDatabase:
    case nkServerItem: return Node->Parent() ? Node->Parent()->Server() : nullptr;
    default: return nullptr;
  }
}

bool AcceptsDrop(const TTreeNode* Dragged, const TTreeNode* Target) {
  const TNodeKind kind = GetNodeKind(Dragged);
  if (kind != nkGroup && kind != nkServer) return false;
  // Dropping on the present parent is refused as a no-op; the ancestor check below keeps a group
  // out of its own subtree.
  if (GetNodeKind(Target) != nkGroup || Target == Dragged || Target == Dragged->Parent()) return false;
  return !Target->HasAsAncestor(Dragged);
}

bool DropOnGroup(TTreeNode* Dragged, TTreeNode* Target) {
  if (!AcceptsDrop(Dragged, Target)) return false;
  // Position 0 makes the dragged node the target's first child.
  Dragged->Tree().Move(Dragged, Target, 0);
  return true;
}

bool HasGroupNamed(const TServerTree& Tree, const TTreeNode* Parent, const std::string& Name) {
  // Only ASCII A to Z is folded; other bytes must match exactly.
  const auto lower = [](std::string Text) {
    for (char& c : Text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return Text;
  };
  // A null Parent means the top level, read through the tree because Parent() hides the root.
  const int count = Parent ? Parent->Count() : Tree.TopCount();
  for (int i = 0; i < count; ++i) {
    const TTreeNode* child = Parent ? Parent->Item(i) : Tree.Top(i);
    if (GetNodeKind(child) == nkGroup && lower(child->Text()) == lower(Name)) return true;
  }
  return false;
}

}  // namespace console
