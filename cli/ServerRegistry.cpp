/*
 * Holds the console's server list as a tree of groups and server nodes, with the server records
 * kept in FServers and bound to their nodes. The constructor fills both through the console's
 * loader; lookups walk the tree depth first, so the first node matching by display name or server
 * name wins. Add, Remove and Pin change only memory until Save writes the tree back.
 */
#include "cli/ServerRegistry.h"

#include <algorithm>
#include <optional>

#include "cli/Failure.h"
#include "cli/Texts.h"
#include "console/core/LocalSetting.h"
#include "console/core/Messages.h"
#include "console/core/ServerListFile.h"
#include "jobs/model/XmlDocument.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace cli {
namespace {

using platform::SameText;

// Walks up from the server's parent, putting each group in front: a server in Prod under All gives
// All/Prod.
std::string GroupPath(const console::TTreeNode& Server) {
  std::string path;
  for (const console::TTreeNode* group = Server.Parent(); group; group = group->Parent())
    path = group->Text() + (path.empty() ? "" : "/" + path);
  return path;
}

}  // namespace

std::string ConsoleServerListFile() { return console::ServerListFilePath(); }

TServerRegistry::TServerRegistry(std::string FileName) : FFileName(std::move(FileName)) {
  console::TServerListSink sink;
  // Each server the loader reads gets a record in FServers; no refresh is started.
  sink.AddServer = [this](const std::string& ID) { return FServers.Add(ID); };
  sink.StartRefresh = [](jobs::TServerInfo&) {};  // a command connects to the one it needs
  std::optional<std::string> bytes;
  try {
    bytes = platform::ReadWholeFile(FFileName);
  } catch (const std::exception& error) {
    throw TFailure(FFileName + ": " + error.what());
  }
  // A missing file is an empty list with the default group, while a read error stops with the
  // file's name.
  if (!bytes) {
    console::AddDefaultGroup(FTree);
    return;
  }
  try {
    console::LoadServerTree(sink, FTree, *bytes);
  } catch (const std::exception& error) {
    throw TFailure(FFileName + ": " + texts::kServerListUnreadable + error.what());
  }
}

TServerRegistry::~TServerRegistry() {
  // Node data is unbound from every node before the tree is cleared.
  for (console::TTreeNode* node : FTree.DepthFirst()) node->ClearData();
  FTree.Clear();
}

std::vector<TServerEntry> TServerRegistry::Entries() const {
  std::vector<TServerEntry> entries;
  for (const console::TTreeNode* node : FTree.DepthFirst())
    if (const jobs::TServerInfo* server = node->Server())
      entries.push_back({GroupPath(*node), server->ConnectionProperties(), server->GetDisplayName()});
  return entries;
}

console::TTreeNode* TServerRegistry::NodeOf(const std::string& Name) const {
  for (console::TTreeNode* node : FTree.DepthFirst())
    if (const jobs::TServerInfo* server = node->Server())
      if (SameText(server->GetDisplayName(), Name) || SameText(server->ConnectionProperties().ServerName, Name))
        return node;
  return nullptr;
}

TServerEntry TServerRegistry::Find(const std::string& Name) const {
  const console::TTreeNode* node = NodeOf(Name);
  if (!node) throw TFailure(texts::kNoSuchServer + Name + texts::kNoSuchServerHint);
  const jobs::TServerInfo& server = *node->Server();
  return {GroupPath(*node), server.ConnectionProperties(), server.GetDisplayName()};
}

void TServerRegistry::Add(const jobs::TConnectionProperties& Connection, const std::string& Group) {
  const std::string name = Connection.Alias.empty() ? Connection.ServerName : Connection.Alias;
  // The server name is checked too, so a new alias for an address already listed is refused.
  const console::TTreeNode* listed = NodeOf(name);
  if (!listed) listed = NodeOf(Connection.ServerName);
  if (listed) {  // named as the list shows it, by the entry that holds the name
    const jobs::TServerInfo& server = *listed->Server();
    const std::string shown = server.GetDisplayName(), address = server.ConnectionProperties().ServerName;
    throw TFailure(texts::kServerListed + shown + (SameText(shown, address) ? "" : " (" + address + ")"));
  }
  console::TTreeNode* group = nullptr;
  // Takes the first top-level group named Group, or the first group of any name when Group is
  // empty; failing that, a new top-level group is made.
  for (int i = 0; i < FTree.TopCount() && !group; ++i) {
    console::TTreeNode* top = FTree.Top(i);
    if (console::GetNodeKind(top) == console::nkGroup && (Group.empty() || SameText(top->Text(), Group))) group = top;
  }
  if (!group) group = FTree.Add(nullptr, Group.empty() ? std::string(console::msg::kDefaultGroupName) : Group,
                                console::kImageGroup);
  // A new record with a fresh GUID as its id, bound to a new node under the group.
  jobs::TServerInfo& server = *FServers.Add(jobs::CreateGUIDString());
  server.SetConnectionProperties(Connection);
  FTree.Add(group, server.GetDisplayName(), jobs::kPictureServer)->BindServer(server, {});
}

void TServerRegistry::Remove(const std::string& Name) {
  console::TTreeNode* node = NodeOf(Name);
  if (!node) throw TFailure(texts::kNoSuchServer + Name + texts::kNoSuchServerHint);
  jobs::TServerInfo* server = node->Server();
  // The record pointer is kept past the node's deletion so the record can then be dropped from
  // FServers by its id.
  node->ClearData();
  FTree.Delete(node);
  const int index = FServers.IndexOfID(server->FID);
  if (index >= 0) FServers.Delete(index);
}

void TServerRegistry::Pin(const std::string& Name, const std::string& Fingerprint) {
  console::TTreeNode* node = NodeOf(Name);
  if (!node) throw TFailure(texts::kNoSuchServer + Name + texts::kNoSuchServerHint);
  // The connection is changed on a copy and set back; nothing reaches the file until Save.
  jobs::TConnectionProperties connection = node->Server()->ConnectionProperties();
  connection.CertificateFingerprint = Fingerprint;
  node->Server()->SetConnectionProperties(connection);
}

void TServerRegistry::Save() {
  try {
    console::SaveServerTreeToFile(FTree, FFileName);
  } catch (const std::exception& error) {
    throw TFailure(FFileName + ": " + error.what());
  }
}

}  // namespace cli
