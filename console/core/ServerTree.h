#pragma once
// The console's server tree without a window: groups, servers below them and databases
// below each server. A node's kind is read from its image index, as the tree has always
// done; server nodes carry their TServerInfo, database nodes the address of their entry
// inside the server. The window shows the tree through a TTreeObserver (gui/ binds it to a
// Qt model); the server list file reads and writes it (ServerListFile.h).
//
// Ownership: the tree owns its nodes; a node owns its children and, for a server node, the
// binding through which the server updates the node (TServerInfo::SetNode). Servers are not
// owned: the caller clears a node's data (or deletes the node) before it frees the server.
//
// REQUIRES: every call on one thread, the UI thread of the console.
#include <memory>
#include <string>
#include <vector>

#include "jobs/server/ServerInfo.h"

namespace console {

enum TNodeKind : std::uint8_t {
  nkNone = 0,
  nkGroup = 1,
  nkServer = 2,
  nkDatabase = 3,
  nkOther = 4,
  nkServerItem = 5,
};

// Image indexes that name a kind (every other index not 7 to 11 is a server).
inline constexpr int kImageGroup = 0;
inline constexpr int kImageFirstDatabase = 7;
inline constexpr int kImageLastDatabase = 11;
inline constexpr int kImageServerItem = 255;
inline constexpr int kImageOther = 1000;

class TServerTree;
class TServerNodeBinding;

class TTreeNode {
 public:
  ~TTreeNode();
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;

  const std::string& Text() const { return FText; }
  void SetText(const std::string& Text);
  int ImageIndex() const { return FImageIndex; }
  int SelectedIndex() const { return FSelectedIndex; }
  void SetImages(int ImageIndex, int SelectedIndex);

  // Node data: a server node's server, a database node's entry; nullptr otherwise.
  jobs::TServerInfo* Server() const { return FServer; }
  const jobs::TDatabaseProperties* Database() const { return FDatabase; }
  // Makes this node the server's node (its text and picture follow the server's state and
  // its children are the server's databases). REQUIRES: no data yet.
  void BindServer(jobs::TServerInfo& Server, jobs::TUiThreadCall CallOnUiThread);
  void SetDatabase(const jobs::TDatabaseProperties* Entry) { FDatabase = Entry; }
  // Forgets the data; a server no longer reaches this node.
  void ClearData();

  TTreeNode* Parent() const { return FParent && FParent->FParent ? FParent : nullptr; }  // nullptr at the top
  int Level() const;                             // 0 at the top level
  int Count() const { return static_cast<int>(FChildren.size()); }
  TTreeNode* Item(int Index) const { return FChildren.at(static_cast<size_t>(Index)).get(); }
  int Index() const;  // position among its siblings
  TTreeNode* NextSibling() const;
  bool HasAsAncestor(const TTreeNode* Node) const;
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool Expanded);
  TServerTree& Tree() const { return *FTree; }

 private:
  friend class TServerTree;
  TTreeNode(TServerTree& Tree, TTreeNode* Parent);
  TServerTree* FTree;
  TTreeNode* FParent;  // the tree's hidden root for a top-level node
  std::string FText;
  int FImageIndex = -1;
  int FSelectedIndex = -1;
  bool FExpanded = false;
  jobs::TServerInfo* FServer = nullptr;
  const jobs::TDatabaseProperties* FDatabase = nullptr;
  std::unique_ptr<TServerNodeBinding> FBinding;
  std::vector<std::unique_ptr<TTreeNode>> FChildren;
};

// What a view needs to follow the tree. Insert and remove calls come in Begin/End pairs;
// within BeginUpdate/EndUpdate of the tree nothing is reported but one Reset at the end.
class TTreeObserver {
 public:
  virtual ~TTreeObserver() = default;
  virtual void BeginInsert(TTreeNode* Parent, int Index) = 0;
  virtual void EndInsert() = 0;
  virtual void BeginRemove(TTreeNode* Parent, int First, int Last) = 0;
  virtual void EndRemove() = 0;
  virtual void BeginReset() = 0;
  virtual void EndReset() = 0;
  virtual void NodeChanged(TTreeNode& Node) = 0;
  virtual void ExpansionChanged(TTreeNode& Node) = 0;
  virtual void SelectionChanged(TTreeNode* Node) = 0;
};

class TServerTree {
 public:
  TServerTree();
  ~TServerTree();
  TServerTree(const TServerTree&) = delete;
  TServerTree& operator=(const TServerTree&) = delete;

  void SetObserver(TTreeObserver* Observer) { FObserver = Observer; }  // not owned

  // Appends a node as the last child of Parent (nullptr: the top level).
  TTreeNode* Add(TTreeNode* Parent, const std::string& Text, int ImageIndex);
  TTreeNode* Insert(TTreeNode* Parent, int Index, const std::string& Text, int ImageIndex);
  // Moves Node with its subtree to position Index of NewParent (nullptr: the top level).
  // REQUIRES: NewParent is neither Node nor inside Node's subtree.
  void Move(TTreeNode* Node, TTreeNode* NewParent, int Index);
  // Deletes the node with its subtree; the selection moves to its parent when it was
  // inside.
  void Delete(TTreeNode* Node);
  void DeleteChildren(TTreeNode* Node);
  void Clear();

  int TopCount() const { return FRoot->Count(); }
  TTreeNode* Top(int Index) const { return FRoot->Item(Index); }
  bool Empty() const { return FRoot->Count() == 0; }
  // Every node, a node before its children, children in order.
  std::vector<TTreeNode*> DepthFirst() const;
  // The first node (top level, first), or nullptr.
  TTreeNode* First() const { return Empty() ? nullptr : Top(0); }

  TTreeNode* Selected() const { return FSelected; }
  void Select(TTreeNode* Node);
  // Drawing suspended; always paired, may nest.
  void BeginUpdate();
  void EndUpdate();

 private:
  friend class TTreeNode;
  TTreeNode* Container(TTreeNode* Parent) const { return Parent ? Parent : FRoot.get(); }
  TTreeNode* Report(TTreeNode* Parent) const { return Parent == FRoot.get() ? nullptr : Parent; }
  bool Reporting() const { return FObserver && FUpdateDepth == 0; }
  void Changed(TTreeNode& Node);
  void ExpansionChanged(TTreeNode& Node);
  std::unique_ptr<TTreeNode> FRoot;
  TTreeObserver* FObserver = nullptr;
  TTreeNode* FSelected = nullptr;
  int FUpdateDepth = 0;
};

TNodeKind GetNodeKind(const TTreeNode* Node);
// A group itself, a server's parent, a database's grandparent; nullptr otherwise.
TTreeNode* GetGroupNode(TTreeNode* Node);
// The node's text, then "*" and each ancestor's text up to the top ("S*G*R").
std::string GetNodePath(const TTreeNode* Node);
// The server a tree node stands for: its own for a server node, its parent's
// for a database or server item node; nullptr for anything else.
jobs::TServerInfo* GetServerOfNode(const TTreeNode* Node);

// Drag and drop in the tree: a group or a server may be dropped on a group that is neither
// itself nor its present parent; a group never goes into its own subtree.
bool AcceptsDrop(const TTreeNode* Dragged, const TTreeNode* Target);
// Moves Dragged with its subtree to be Target's first child when AcceptsDrop allows it;
// true when it moved.
bool DropOnGroup(TTreeNode* Dragged, TTreeNode* Target);
// True when a group child of Parent (nullptr: the top level) is named Name, letter case
// not counted (ASCII): group names are unique at every level.
bool HasGroupNamed(const TServerTree& Tree, const TTreeNode* Parent, const std::string& Name);

}  // namespace console
