/*
 * Keeps each session's SessionActivity and its optional ender in two maps keyed by spid under one
 * mutex; List copies the entries out in spid order, and Update edits one in place under the lock.
 */
#include "standin/sql/store/ServerSessions.h"

#include "standin/sql/eval/DateText.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql {

// The start time is formatted once, when the object is built.
ServerSessions::ServerSessions() : started_(FormatDateTime(NowMs(false))) {}

void ServerSessions::Add(const SessionActivity& activity) {
  std::lock_guard lock(mutex_);
  sessions_[activity.spid] = activity;
}

void ServerSessions::Remove(int spid) {
  std::lock_guard lock(mutex_);
  sessions_.erase(spid);
  enders_.erase(spid);  // under the lock: no end of this session is under way once it returns
}

void ServerSessions::SetEnder(int spid, std::function<void()> end) {
  std::lock_guard lock(mutex_);
  enders_[spid] = std::move(end);
}

int ServerSessions::EndSessionsIn(int dbid, int except) {
  std::lock_guard lock(mutex_);
  int ended = 0;
  for (const auto& [spid, activity] : sessions_) {
    if (spid == except || activity.dbid != dbid) continue;
    // The ender runs while the lock is held, which is why it must not call back into this object;
    // a session with no ender is still counted.
    if (auto end = enders_.find(spid); end != enders_.end() && end->second) end->second();
    ++ended;
  }
  return ended;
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
