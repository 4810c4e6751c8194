#pragma once
// The database children of one server's tree node, as the server refresh sees them. The
// console binds it to its tree; the agent has no tree. The refresh deletes the children
// before it rewrites the server's database array and adds them again afterwards, so a
// child's entry address stays valid while the child exists.
//
// REQUIRES: every call on the UI thread. A worker hands its calls over with the server's
// TUiThreadCall and waits for them.
#include <functional>
#include <optional>
#include <string>

#include "jobs/server/ServerProperties.h"

namespace jobs {

class TDatabaseNodes {
 public:
  virtual ~TDatabaseNodes() = default;
  virtual void DeleteAll() = 0;
  // The entry of the tree's selected node when it is a database node of this server;
  // nullptr otherwise.
  virtual const TDatabaseProperties* SelectedDatabase() const = 0;
  virtual bool Expanded() const = 0;
  virtual void SetExpanded(bool Expanded) = 0;
  // Suspends and resumes the tree's drawing; always paired.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // A child with Text, the entry's address as data, and Image as image and selected image.
  virtual void Add(const std::string& Text, const TDatabaseProperties* Entry, int Image) = 0;
  virtual int Count() const = 0;
  virtual const TDatabaseProperties* Entry(int Index) const = 0;
  virtual void Select(int Index) = 0;
};

// What the tree showed of a server's databases: kept when the refresh deletes the nodes,
// since deleting them moves the selection away and collapses the server's node.
struct TDatabaseNodesView {
  bool Expanded = false;
  std::optional<std::string> SelectedName;
};

// Runs Work on the UI thread and returns once it has run (at once when called there).
// Exceptions of Work reach the caller.
using TUiThreadCall = std::function<void(const std::function<void()>& Work)>;

// Picture of a database node: 9 suspect or in emergency, else 8 read-only, else 11
// restoring or recovering, else 7.
int GetDatabaseImageIndex(const TDatabaseProperties& Entry);

}  // namespace jobs
