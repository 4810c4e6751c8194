#pragma once
// Temporary procedures, held in memory and never in a database file. A session keeps its
// own (#name) in one of these, and the catalog keeps the server's global ones (##name),
// each owned by the session that made it and dropped when that session ends; a call that
// is running keeps the text it parsed, so it finishes. Names compare without case.
// Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace standin::sql {

class TempProcedures {
 public:
  struct Entry {
    std::string name;        // as created
    std::string definition;  // the CREATE PROCEDURE batch
    int64_t id = 0;          // what @@PROCID gives inside it
    int owner = 0;           // the session that made it
  };

  // False when the name is taken.
  bool Create(const std::string& name, const std::string& definition, int owner);
  // False when there is none of that name.
  bool Alter(const std::string& name, const std::string& definition);
  bool Drop(const std::string& name);
  std::optional<Entry> Find(const std::string& name) const;
  void DropOwnedBy(int owner);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // by lower-case name
  int64_t last_id_ = 0;
};

}  // namespace standin::sql
