/*
 * Keeps a map from each lower-cased name to the name as given and its owning session, guarded by
 * one mutex. Release marks a session's entries with owner 0, Orphans lists those entries by their
 * given spelling, and Remove drops an entry.
 */
#include "standin/sql/store/GlobalTempTables.h"

#include "platform/Text.h"

namespace standin::sql {
namespace {

// Names compare without case, as the server's default collation does.
std::string Key(std::string s) { return platform::LowerText(std::move(s)); }

}  // namespace

void GlobalTempTables::Set(const std::string& name, int owner) {
  std::lock_guard lock(mutex_);
  // Replaces any entry under the same key, taking the new spelling and owner.
  tables_[Key(name)] = {name, owner};
}

void GlobalTempTables::Remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  tables_.erase(Key(name));
}

bool GlobalTempTables::Has(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return tables_.count(Key(name)) > 0;
}

void GlobalTempTables::Release(int owner) {
  std::lock_guard lock(mutex_);
  for (auto& [key, table] : tables_)
    if (table.second == owner) table.second = 0;
}

std::vector<std::string> GlobalTempTables::Orphans() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [key, table] : tables_)
    if (table.second == 0) names.push_back(table.first);
  return names;
}

}  // namespace standin::sql
