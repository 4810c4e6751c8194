#pragma once
// Every registered server of the console, owned, in the order added.
//
// Deleting a server (Delete, Clear, the destructor) first waits for its background
// refresh and for the workers of its running tasks, processing posted UI work meanwhile,
// so no thread is left using a freed server. REQUIRES: UI thread.
#include <memory>
#include <string>
#include <vector>

#include "jobs/server/ServerInfo.h"

namespace jobs {

class TServerList {
 public:
  TServerList() = default;
  virtual ~TServerList() { Clear(); }
  TServerList(const TServerList&) = delete;
  TServerList& operator=(const TServerList&) = delete;

  // A new server with FID := ID, appended.
  TServerInfo* Add(const std::string& ID);
  // The first server whose server name equals Name, trimmed and without regard to case.
  TServerInfo* FindByName(const std::string& Name) const;
  // Index of the first server whose FID equals ID, trimmed and without regard to case; -1.
  int IndexOfID(const std::string& ID) const;
  // Frees every server, first to last.
  virtual void Clear();
  // Frees the server at Index. REQUIRES: 0 <= Index < Count().
  void Delete(int Index);
  int Count() const { return static_cast<int>(FItems.size()); }
  TServerInfo* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }

 private:
  std::vector<std::unique_ptr<TServerInfo>> FItems;
};

}  // namespace jobs
