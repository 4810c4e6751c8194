#include "standin/sql/store/ServerSessions.h"

#include "standin/sql/eval/DateText.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {

ServerSessions::ServerSessions() : started_(FormatDateTime(NowMs(false))) {}

void ServerSessions::Add(const SessionActivity& activity) {
  std::lock_guard lock(mutex_);
  sessions_[activity.spid] = activity;
}

void ServerSessions::Remove(int spid) {
  std::lock_guard lock(mutex_);
  sessions_.erase(spid);
}

void ServerSessions::Update(int spid, const std::function<void(SessionActivity&)>& change) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(spid);
  if (it != sessions_.end()) change(it->second);
}

std::vector<SessionActivity> ServerSessions::List() const {
  std::lock_guard lock(mutex_);
  std::vector<SessionActivity> out;
  out.reserve(sessions_.size());
  for (const auto& [spid, activity] : sessions_) out.push_back(activity);
  return out;
}

}  // namespace standin::sql
