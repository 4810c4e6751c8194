#include "standin/sql/store/TempProcedures.h"

#include "platform/Text.h"

namespace standin::sql {
namespace {

// Names compare without case, as the server's default collation does.
std::string Key(std::string s) { return platform::LowerText(std::move(s)); }

// Temporary objects have negative ids, as tempdb's do, so they never meet a database's.
constexpr int64_t kIdStep = -1000;

}  // namespace

bool TempProcedures::Create(const std::string& name, const std::string& definition, int owner) {
  std::lock_guard lock(mutex_);
  last_id_ += kIdStep;
  return entries_.emplace(Key(name), Entry{name, definition, last_id_ - 3, owner}).second;
}

bool TempProcedures::Alter(const std::string& name, const std::string& definition) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(Key(name));
  if (it == entries_.end()) return false;
  it->second.definition = definition;
  return true;
}

bool TempProcedures::Drop(const std::string& name) {
  std::lock_guard lock(mutex_);
  return entries_.erase(Key(name)) > 0;
}

std::optional<TempProcedures::Entry> TempProcedures::Find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(Key(name));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void TempProcedures::DropOwnedBy(int owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [owner](const auto& e) { return e.second.owner == owner; });
}

}  // namespace standin::sql
