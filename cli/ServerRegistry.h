#pragma once
// The console's list of servers (Server.xml in the console's settings folder), shared with
// the console: read with the console's reader and written with its writer, so groups,
// servers, pinned certificates and remembered passwords (protected for the user, as the
// console keeps them) stay as the console has them. A server is named by its alias or its
// server name, letter case not counted.
//
// The servers read here are records only: a command copies the record of the one it needs
// into a server of its own (ServerSession.h). Single-threaded.
#include <memory>
#include <string>
#include <vector>

#include "console/core/ServerTree.h"
#include "jobs/server/ServerList.h"
#include "jobs/sql/ConnectionProperties.h"

namespace cli {

// Where the console keeps its server list for this user.
std::string ConsoleServerListFile();

struct TServerEntry {
  std::string Group;  // the group path, top first, joined by "/"
  jobs::TConnectionProperties Connection;
  std::string Name;   // the alias, else the server name
};

class TServerRegistry {
 public:
  // Reads FileName; a missing file gives the console's default group. Throws TFailure when
  // the file cannot be read or is no server list (it is left as it is).
  explicit TServerRegistry(std::string FileName);
  ~TServerRegistry();
  TServerRegistry(const TServerRegistry&) = delete;
  TServerRegistry& operator=(const TServerRegistry&) = delete;

  std::vector<TServerEntry> Entries() const;
  // The record of the server named Name. Throws TFailure naming it when there is none.
  TServerEntry Find(const std::string& Name) const;
  // Adds a server under the group Group (a top-level group, made when missing; empty: the
  // first group). Throws TFailure when a server of that name is listed already.
  void Add(const jobs::TConnectionProperties& Connection, const std::string& Group);
  // Removes the server named Name. Throws TFailure when there is none.
  void Remove(const std::string& Name);
  // Keeps Fingerprint as the trusted certificate of the server named Name.
  void Pin(const std::string& Name, const std::string& Fingerprint);
  // Writes the list back the way the console does (temporary file, then renamed).
  void Save();

 private:
  console::TTreeNode* NodeOf(const std::string& Name) const;
  std::string FFileName;
  jobs::TServerList FServers;
  console::TServerTree FTree;
};

}  // namespace cli
