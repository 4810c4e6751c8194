/*
 * Reads the agent's jobs from msdb's SQLite file and writes its run history back. LoadJobs wraps
 * ReadJobs, which reads jobs, then steps, then schedules in one transaction and attaches each row
 * to its job by id. On success, LoadJobs caches the result under mutex_; on an SqliteError, it
 * returns the cached result instead. RecordHistory inserts one history row, updates the last-run
 * columns of the job or the step, and trims old history, all in one write transaction. Each call
 * opens its own connection, and mutex_ guards only the cache.
 */
#include "standin/sql/msdb/MsdbJobStore.h"

#include <map>

#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {
namespace {

// NULL and any other kind give the fallback; an Int is narrowed to int, and text is parsed by
// std::stoi (text that is not a number also gives the fallback).
int IntOf(const Value& v, int fallback = 0) {
  if (v.kind == Value::Kind::Int) return static_cast<int>(v.i);
  if (v.kind == Value::Kind::Text) {
    try {
      return std::stoi(v.s);
    } catch (const std::exception&) {
    }
  }
  return fallback;
}

// Non-text values, NULL included, become an empty string.
std::string TextOf(const Value& v) { return v.kind == Value::Kind::Text ? v.s : std::string(); }

}  // namespace

MsdbJobStore::MsdbJobStore(std::string msdb_file, std::string server_name, JobHistoryLimits limits)
    : msdb_file_(std::move(msdb_file)), server_name_(std::move(server_name)), limits_(limits) {}

std::vector<agent::AgentJob> MsdbJobStore::LoadJobs() {
  try {
    std::vector<agent::AgentJob> jobs = ReadJobs();
    // The lock covers only the cache: the read itself runs on its own connection without it.
    std::lock_guard lock(mutex_);
    last_jobs_ = jobs;
    return jobs;
  } catch (const SqliteError&) {
    std::lock_guard lock(mutex_);
    // Until a read has succeeded, this returns an empty list.
    return last_jobs_;
  }
}

std::vector<agent::AgentJob> MsdbJobStore::ReadJobs() {
  SqliteDb msdb(msdb_file_);
  msdb.Exec("BEGIN");  // one consistent view of the four tables
  std::vector<agent::AgentJob> jobs;
  std::map<std::string, size_t> by_id;
  // Only jobs that have a server_id 0 row in sysjobservers are loaded. by_id maps each job_id to
  // its index so that steps and schedules can be attached later.
  for (const auto& row : msdb.Query(
           "SELECT job_id, name, enabled, owner_sid, start_step_id FROM sysjobs j WHERE EXISTS "
           "(SELECT 1 FROM sysjobservers s WHERE s.job_id = j.job_id AND s.server_id = 0) ORDER BY name")) {
    agent::AgentJob job;
    job.job_id = TextOf(row[0]);
    job.name = TextOf(row[1]);
    job.enabled = IntOf(row[2], 1) != 0;
    job.owner = TextOf(row[3]);
    job.start_step_id = IntOf(row[4], 1);
    by_id[job.job_id] = jobs.size();
    jobs.push_back(std::move(job));
  }
  for (const auto& row : msdb.Query(
           "SELECT job_id, step_id, step_name, subsystem, command, database_name, on_success_action, "
           "on_success_step_id, on_fail_action, on_fail_step_id, retry_attempts, retry_interval "
           "FROM sysjobsteps ORDER BY job_id, step_id")) {
    auto it = by_id.find(TextOf(row[0]));
    // Steps of jobs that were not loaded, such as jobs without a local server row, are dropped.
    if (it == by_id.end()) continue;
    agent::JobStep step;
    step.step_id = IntOf(row[1], 1);
    step.step_name = TextOf(row[2]);
    step.subsystem = TextOf(row[3]);
    step.command = TextOf(row[4]);
    step.database_name = row[5].is_null() ? "master" : TextOf(row[5]);
    // NULL actions default to quitting with success or failure; NULL target step ids become 0.
    step.on_success_action = IntOf(row[6], agent::kQuitWithSuccess);
    step.on_success_step_id = IntOf(row[7]);
    step.on_fail_action = IntOf(row[8], agent::kQuitWithFailure);
    step.on_fail_step_id = IntOf(row[9]);
    step.retry_attempts = IntOf(row[10]);
    step.retry_interval = IntOf(row[11]);
    jobs[it->second].steps.push_back(std::move(step));
  }
  for (const auto& row : msdb.Query(
           "SELECT js.job_id, s.schedule_id, s.name, s.enabled, s.freq_type, s.freq_interval, s.freq_subday_type, "
           "s.freq_subday_interval, s.freq_relative_interval, s.freq_recurrence_factor, s.active_start_date, "
           "s.active_end_date, s.active_start_time, s.active_end_time FROM sysjobschedules js JOIN sysschedules s "
           "ON s.schedule_id = js.schedule_id ORDER BY js.job_id, s.schedule_id")) {
    auto it = by_id.find(TextOf(row[0]));
    if (it == by_id.end()) continue;
    agent::JobSchedule schedule;
    schedule.schedule_id = IntOf(row[1]);
    schedule.name = TextOf(row[2]);
    agent::AgentSchedule& s = schedule.schedule;
    s.enabled = IntOf(row[3], 1) != 0;
    s.freq_type = IntOf(row[4]);
    s.freq_interval = IntOf(row[5]);
    s.freq_subday_type = IntOf(row[6], agent::kAtTime);
    s.freq_subday_interval = IntOf(row[7]);
    s.freq_relative_interval = IntOf(row[8]);
    s.freq_recurrence_factor = IntOf(row[9]);
    // The fallback is the member's own default, so a NULL date or time keeps AgentSchedule's
    // initial value.
    s.active_start_date = IntOf(row[10], s.active_start_date);
    s.active_end_date = IntOf(row[11], s.active_end_date);
    s.active_start_time = IntOf(row[12], s.active_start_time);
    s.active_end_time = IntOf(row[13], s.active_end_time);
    jobs[it->second].schedules.push_back(std::move(schedule));
  }
  msdb.Exec("COMMIT");
  return jobs;
}

void MsdbJobStore::RecordHistory(const agent::HistoryRecord& h) {
  try {
    SqliteDb msdb(msdb_file_);
    // IMMEDIATE takes the write lock before the first statement, so the insert, the updates and
    // the trims commit together or not at all.
    msdb.Exec("BEGIN IMMEDIATE");
    // INSERT ... SELECT with WHERE EXISTS writes nothing for a job already deleted from sysjobs.
    msdb.Query("INSERT INTO sysjobhistory (job_id, step_id, step_name, sql_message_id, sql_severity, message, "
               "run_status, run_date, run_time, run_duration, operator_id_emailed, operator_id_netsent, "
               "operator_id_paged, retries_attempted, server) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0, 0, 0, "
               "?11, ?12 WHERE EXISTS (SELECT 1 FROM sysjobs WHERE job_id = ?1)",
               {Value::Text(h.job_id), Value::Int(h.step_id), Value::Text(h.step_name), Value::Int(h.sql_message_id),
                Value::Int(h.sql_severity), Value::Text(h.message), Value::Int(h.run_status), Value::Int(h.run_date),
                Value::Int(h.run_time), Value::Int(h.run_duration), Value::Int(h.retries_attempted),
                Value::Text(server_name_)});
    // Step 0 is the job outcome row, which marks the end of a run: the outcome goes to
    // sysjobservers, and only then is history trimmed. The job is trimmed first to its newest
    // rows_per_job rows by instance_id, then the whole table to its newest total_rows. Example
    // with the defaults: a job's 101st row removes that job's oldest row.
    if (h.step_id == 0) {
      msdb.Query("UPDATE sysjobservers SET last_run_outcome = ?2, last_outcome_message = ?3, last_run_date = ?4, "
                 "last_run_time = ?5, last_run_duration = ?6 WHERE job_id = ?1",
                 {Value::Text(h.job_id), Value::Int(h.run_status), Value::Text(h.message), Value::Int(h.run_date),
                  Value::Int(h.run_time), Value::Int(h.run_duration)});
      msdb.Query("DELETE FROM sysjobhistory WHERE job_id = ?1 AND instance_id NOT IN (SELECT instance_id FROM "
                 "sysjobhistory WHERE job_id = ?1 ORDER BY instance_id DESC LIMIT ?2)",
                 {Value::Text(h.job_id), Value::Int(limits_.rows_per_job)});
      msdb.Query("DELETE FROM sysjobhistory WHERE instance_id NOT IN (SELECT instance_id FROM sysjobhistory "
                 "ORDER BY instance_id DESC LIMIT ?1)",
                 {Value::Int(limits_.total_rows)});
    } else if (h.run_status != agent::kRunRetry) {  // a retry is not the step's last run yet
      // Records the step's final outcome in its sysjobsteps row; rows for other steps of the job
      // are untouched.
      msdb.Query("UPDATE sysjobsteps SET last_run_outcome = ?3, last_run_duration = ?4, last_run_retries = ?5, "
                 "last_run_date = ?6, last_run_time = ?7 WHERE job_id = ?1 AND step_id = ?2",
                 {Value::Text(h.job_id), Value::Int(h.step_id), Value::Int(h.run_status), Value::Int(h.run_duration),
                  Value::Int(h.retries_attempted), Value::Int(h.run_date), Value::Int(h.run_time)});
    }
    msdb.Exec("COMMIT");
  } catch (const SqliteError&) {
    // msdb stayed locked past the time-out or is being restored: the row is lost.
  }
}

}  // namespace standin::sql
