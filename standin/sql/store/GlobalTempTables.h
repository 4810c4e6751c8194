#pragma once
// The global temporary tables (##name) of the server. Their rows live in tempdb's file, so
// every session reads and writes the same table; this list says which session made each.
// When that session ends its tables become orphans, dropped by the first session that can
// (one whose connection holds no transaction over them), so a statement or transaction of
// another session that uses one finishes first. Names compare without case. Thread-safe.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace standin::sql {

class GlobalTempTables {
 public:
  void Set(const std::string& name, int owner);  // made, or made again after a stale copy went
  void Remove(const std::string& name);
  bool Has(const std::string& name) const;
  // The session ends: its tables become orphans.
  void Release(int owner);
  std::vector<std::string> Orphans() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::string, int>> tables_;  // lower-case name -> name, owner (0: orphan)
};

// True for a name of a global temporary object (##name).
inline bool IsGlobalTempName(const std::string& name) { return name.rfind("##", 0) == 0; }

}  // namespace standin::sql
