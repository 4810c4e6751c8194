// The msdb procedures that read SQL Server Agent jobs back: sp_help_job (with its
// further result sets for one job), sp_help_jobstep, sp_help_jobschedule and
// sp_help_jobhistory. Next run times come from the agent's clock.
#include <algorithm>

#include "platform/Text.h"
#include "standin/agent/AgentClock.h"
#include "standin/agent/Messages.h"
#include "standin/agent/Schedule.h"
#include "standin/sql/Messages.h"
#include "standin/sql/msdb/AgentProcedureExecutor.h"
#include "standin/sql/msdb/ServerAgent.h"
#include "standin/sql/session/QueryResult.h"

namespace standin::sql {

using jobs::CheckRange;
using jobs::ProcArgs;
using jobs::ProcArgument;

namespace {

// These are the only two current_execution_status values this file produces: executing when the
// scheduler reports a current step, idle otherwise.
constexpr int kExecuting = 1;  // sp_help_job current_execution_status
constexpr int kIdle = 4;

// Throws 14266 unless `value` is one of `allowed` (compared without case).
std::string OneOf(const std::string& param, const std::string& value, const std::vector<std::string>& allowed) {
  // On a match, the spelling from `allowed` is returned, so "all" comes back as "ALL" and callers
  // can compare against the upper-case names. The comma-separated list is complete only when
  // nothing matched, which is when it appears in the error.
  std::string list;
  for (const std::string& a : allowed) {
    if (platform::SameText(a, value)) return a;
    list += (list.empty() ? "" : ", ") + a;
  }
  throw SqlError{14266, 16, FormatMessage(kJobParamInvalid, {param, list})};
}

// A schedule from the integers of a sysschedules row, starting at column `first` (enabled).
agent::AgentSchedule ScheduleOfRow(const std::vector<Value>& row, size_t first) {
  // at(i) reads column first+i. A value that is not an integer, such as NULL, reads as 0. The
  // eleven reads below follow the SELECT order from enabled through active_end_time, so a query
  // feeding this must list those columns in that order.
  auto at = [&](size_t i) { return static_cast<int>(row[first + i].kind == Value::Kind::Int ? row[first + i].i : 0); };
  agent::AgentSchedule s;
  s.enabled = at(0) != 0;
  s.freq_type = at(1);
  s.freq_interval = at(2);
  s.freq_subday_type = at(3);
  s.freq_subday_interval = at(4);
  s.freq_relative_interval = at(5);
  s.freq_recurrence_factor = at(6);
  s.active_start_date = at(7);
  s.active_end_date = at(8);
  s.active_start_time = at(9);
  s.active_end_time = at(10);
  return s;
}

}  // namespace

// With an agent, its clock is used so that next run times agree with the scheduler's notion of
// now. Without an agent, the system clock is used.
agent::LocalSeconds AgentProcedureExecutor::AgentNow() {
  if (context_.agent()) return context_.agent()->clock().Now();
  return agent::SystemClock().Now();
}

// The search starts at now, but never before one second after this job's schedule last fired. For
// example, now = 100 and fired = 100 give from = 101, so a schedule that has just run reports its
// following run, not the one that already happened.
std::optional<agent::LocalSeconds> AgentProcedureExecutor::NextAgentRun(const std::string& job_id, int schedule_id,
                                                                        const agent::AgentSchedule& schedule) {
  agent::LocalSeconds from = AgentNow();
  if (context_.agent())
    if (auto fired = context_.agent()->scheduler().LastFired(job_id, schedule_id)) from = std::max(from, *fired + 1);
  // An empty result is shown by callers as date 0 and time 0.
  return agent::NextRunTime(schedule, from);
}

// sp_help_job and the two step and schedule readers are matched by name. Any other name routed
// here is taken as sp_help_jobhistory.
void AgentProcedureExecutor::HelpJobs(const std::string& n, const std::vector<ProcArgument>& views) {
  if (n == "sp_help_job") {
    HelpJob(views);
  } else if (n == "sp_help_jobstep") {
    // Both need exactly one job through FindJob. A NULL step or schedule filter matches every row.
    ProcArgs a(n, {"@job_id", "@job_name", "@step_id", "@step_name", "@suffix"}, views);
    std::string id = FindJob(a.Get("@job_id"), a.Get("@job_name")).first;
    context_.SendResult(JobStepRows(id, a.Get("@step_id"), a.Get("@step_name")));
  } else if (n == "sp_help_jobschedule") {
    ProcArgs a(n, {"@job_id", "@job_name", "@schedule_name", "@schedule_id", "@include_description"}, views);
    std::string id = FindJob(a.Get("@job_id"), a.Get("@job_name")).first;
    // @include_description defaults to 0, so the description column holds the "not requested" text
    // unless the caller asks for it.
    context_.SendResult(
        JobScheduleRows(id, a.Get("@schedule_name"), a.Get("@schedule_id"), a.Int("@include_description", 0) != 0));
  } else {
    HelpJobHistory(views);
  }
}

// sp_help_job: one row per job; for one named job, also its steps, schedules and target
// servers, as @job_aspect chooses.
void AgentProcedureExecutor::HelpJob(const std::vector<ProcArgument>& views) {
  ProcArgs a("sp_help_job", {"@job_id", "@job_name", "@job_aspect", "@job_type", "@owner_login_name", "@subsystem",
                             "@category_name", "@enabled", "@execution_status", "@date_comparator", "@date_created",
                             "@date_last_modified", "@description"},
             views);
  std::string m = context_.MsdbSchema();
  // Naming a job both restricts the first result set and enables the extra step, schedule and
  // target sets.
  bool one_job = a.Has("@job_id") || a.Has("@job_name");
  // The aspect defaults to ALL. A value outside the five names raises 14266 before any query runs.
  std::string aspect = OneOf("@job_aspect", a.Text("@job_aspect", "ALL"), {"JOB", "STEPS", "SCHEDULES", "TARGETS", "ALL"});
  // "1 = 1" lets each filter below append " AND ..." the same way, whether or not an earlier one
  // was added.
  std::string where = " WHERE 1 = 1";
  // ?1 is always the server name, shown as originating_server. Each filter pushes its value and
  // then refers to it by the vector's new size, so the first filter becomes ?2, the next ?3, and
  // so on.
  std::vector<Value> params = {context_.ServerName()};
  std::string job_id;
  if (one_job) {
    job_id = FindJob(a.Get("@job_id"), a.Get("@job_name")).first;
    params.push_back(Value::Text(job_id));
    where += " AND j.job_id = ?" + std::to_string(params.size());
  }
  // @enabled must be 0 or 1. Its checked value becomes a filter on j.enabled.
  if (a.Has("@enabled")) {
    CheckRange("@enabled", a.Int("@enabled", 1), 0, 1);
    params.push_back(Value::Int(a.Int("@enabled", 1)));
    where += " AND j.enabled = ?" + std::to_string(params.size());
  }
  // owner_sid holds the owner's login name, as JobOwner stores it, so it is compared to the given
  // name without case.
  if (a.Has("@owner_login_name")) {
    params.push_back(Value::Text(a.Text("@owner_login_name")));
    where += " AND j.owner_sid = ?" + std::to_string(params.size()) + " COLLATE NOCASE";
  }
  // This filter is added alongside any @owner_login_name. A caller outside sysadmin who names
  // another login therefore gets no rows.
  if (!context_.IsSysadmin()) {  // a login outside sysadmin sees its own jobs only
    params.push_back(Value::Text(context_.login_name()));
    where += " AND j.owner_sid = ?" + std::to_string(params.size()) + " COLLATE NOCASE";
  }
  // -1 means no status filter. Any given value must be between 0 and 7.
  int wanted_status = a.Has("@execution_status") ? static_cast<int>(a.Int("@execution_status", 0)) : -1;
  if (wanted_status >= 0) CheckRange("@execution_status", wanted_status, 0, 7);

  // With no job named, this first set is sent whatever the aspect. For one job, it is sent only
  // for JOB or ALL.
  if (aspect == "JOB" || aspect == "ALL" || !one_job) {
    // The next-run, status, step and retry columns are placeholders filled per row below by index,
    // from 22 to 27, so their position in this SELECT must not change. The LEFT JOIN gives a job
    // without a target server last_run_outcome 5 and zero dates.
    QueryResult r = context_.Query(
        "SELECT j.job_id, ?1 AS originating_server, j.name, j.enabled, j.description, j.start_step_id, "
        "'[Uncategorized (Local)]' AS category, j.owner_sid AS owner, j.notify_level_eventlog, j.notify_level_email, "
        "j.notify_level_netsend, j.notify_level_page, '' AS notify_email_operator, '' AS notify_netsend_operator, "
        "'' AS notify_page_operator, j.delete_level, j.date_created, j.date_modified, j.version_number, "
        "IFNULL(s.last_run_date, 0) AS last_run_date, IFNULL(s.last_run_time, 0) AS last_run_time, "
        "IFNULL(s.last_run_outcome, 5) AS last_run_outcome, 0 AS next_run_date, 0 AS next_run_time, "
        "0 AS next_run_schedule_id, 4 AS current_execution_status, '0 (unknown)' AS current_execution_step, "
        "0 AS current_retry_attempt, "
        "(SELECT COUNT(*) FROM " + m + ".sysjobsteps x WHERE x.job_id = j.job_id) AS has_step, "
        "(SELECT COUNT(*) FROM " + m + ".sysjobschedules x WHERE x.job_id = j.job_id) AS has_schedule, "
        "(SELECT COUNT(*) FROM " + m + ".sysjobservers x WHERE x.job_id = j.job_id) AS has_target, "
        "1 AS type FROM " + m + ".sysjobs j LEFT JOIN " + m + ".sysjobservers s ON s.job_id = j.job_id" + where +
        " ORDER BY j.name", params);
    // Status filtering happens here, not in SQL, because the status comes from the scheduler
    // rather than from msdb.
    std::vector<std::vector<Value>> kept;
    for (auto& row : r.rows) {
      std::string id = ValueToText(row[0]);
      std::optional<agent::LocalSeconds> next;
      int next_schedule = 0;
      // Keeps the earliest next run across the job's schedules. On a tie, the first schedule found
      // keeps its id.
      for (const auto& [schedule_id, s] : JobSchedules(id)) {
        auto t = NextAgentRun(id, schedule_id, s);
        if (t && (!next || *t < *next)) {
          next = t;
          next_schedule = schedule_id;
        }
      }
      // Column 22 is next_run_date, 23 next_run_time, 24 next_run_schedule_id, 25
      // current_execution_status, 26 current_execution_step and 27 current_retry_attempt.
      row[22] = Value::Int(next ? agent::DatePart(*next) : 0);
      row[23] = Value::Int(next ? agent::TimePart(*next) : 0);
      row[24] = Value::Int(next_schedule);
      std::optional<agent::AgentScheduler::StepProgress> step;
      // Without an agent, no step is reported and every job shows as idle.
      if (context_.agent()) step = context_.agent()->scheduler().CurrentStep(id);
      row[25] = Value::Int(step ? kExecuting : kIdle);
      if (step && step->step_id != 0) {  // 0: started, its first step not begun
        row[26] = Value::Text(std::to_string(step->step_id) + " (" + step->step_name + ")");
        row[27] = Value::Int(step->retry_attempt);
      }
      // For example, @execution_status 0 keeps an executing job (1) and drops idle ones (4). A
      // value of 4 keeps only idle jobs.
      int status = static_cast<int>(row[25].i);
      // 0 asks for every job that is not idle.
      if (wanted_status < 0 || status == wanted_status || (wanted_status == 0 && status != kIdle))
        kept.push_back(std::move(row));
    }
    // Only the kept rows are sent, so SendResult sets @@ROWCOUNT to their count.
    r.rows = std::move(kept);
    context_.SendResult(r);
  }
  // Without a named job, no further result sets follow.
  if (!one_job) return;
  if (aspect == "STEPS" || aspect == "ALL") context_.SendResult(JobStepRows(job_id, Value::Null(), Value::Null()));
  if (aspect == "SCHEDULES" || aspect == "ALL")
    context_.SendResult(JobScheduleRows(job_id, Value::Null(), Value::Null(), true));
  // Here the parameters are bound the other way round: ?1 is the job id and ?2 the server name.
  if (aspect == "TARGETS" || aspect == "ALL") {
    context_.SendResult(
        context_.Query("SELECT server_id, ?2 AS server_name, j.date_created AS enlist_date, j.date_created AS "
                       "last_poll_date, s.last_run_date, s.last_run_time, s.last_run_duration, s.last_run_outcome, "
                       "s.last_outcome_message FROM " + m + ".sysjobservers s JOIN " + m +
                       ".sysjobs j ON j.job_id = s.job_id WHERE s.job_id = ?1",
                       {Value::Text(job_id), context_.ServerName()}));
  }
}

// A NULL `step_id` or `step_name` matches every step, through "?n IS NULL OR ...". Rows come in
// step_id order with step_id first, which sp_start_job relies on.
QueryResult AgentProcedureExecutor::JobStepRows(const std::string& job_id, const Value& step_id,
                                                const Value& step_name) {
  std::string m = context_.MsdbSchema();
  std::vector<Value> params = {Value::Text(job_id), step_id, step_name};
  return context_.Query(
      "SELECT step_id, step_name, subsystem, command, flags, cmdexec_success_code, on_success_action, "
      "on_success_step_id, on_fail_action, on_fail_step_id, server, database_name, database_user_name, "
      "retry_attempts, retry_interval, os_run_priority, output_file_name, last_run_outcome, "
      "last_run_duration, last_run_retries, last_run_date, last_run_time, proxy_id FROM " + m +
      ".sysjobsteps WHERE job_id = ?1 AND (?2 IS NULL OR step_id = ?2) AND (?3 IS NULL OR step_name = ?3) "
      "ORDER BY step_id", params);
}

// Takes the next run date and time from NextAgentRun, not from the stored js.next_run_date and
// js.next_run_time, which are overwritten per row.
QueryResult AgentProcedureExecutor::JobScheduleRows(const std::string& job_id, const Value& name,
                                                    const Value& schedule_id, bool include_description) {
  std::string m = context_.MsdbSchema();
  QueryResult r = context_.Query(
      "SELECT s.schedule_id, s.name AS schedule_name, s.enabled, s.freq_type, s.freq_interval, s.freq_subday_type, "
      "s.freq_subday_interval, s.freq_relative_interval, s.freq_recurrence_factor, s.active_start_date, "
      "s.active_end_date, s.active_start_time, s.active_end_time, s.date_created, "
      "'' AS schedule_description, js.next_run_date, js.next_run_time, s.schedule_uid, "
      "(SELECT COUNT(*) FROM " + m + ".sysjobschedules x WHERE x.schedule_id = s.schedule_id) AS job_count FROM " + m +
      ".sysjobschedules js JOIN " + m + ".sysschedules s ON s.schedule_id = js.schedule_id WHERE js.job_id = ?1 "
      "AND (?2 IS NULL OR s.name = ?2) AND (?3 IS NULL OR s.schedule_id = ?3) ORDER BY s.schedule_id",
      {Value::Text(job_id), name, schedule_id});
  // The placeholder description column is given an NVarChar(4000) type so that it can carry the
  // generated text.
  r.columns[14] = Col("schedule_description", SqlType::NVarChar, 4000);
  for (auto& row : r.rows) {
    // Columns 2 to 12 are enabled through active_end_time, in the order ScheduleOfRow reads them.
    agent::AgentSchedule s = ScheduleOfRow(row, 2);
    row[14] = Value::Text(include_description ? agent::ScheduleDescription(s) : agent::messages::kDescNotRequested);
    // Column 0 is schedule_id, used to look up when this job's schedule last fired.
    auto next = NextAgentRun(job_id, static_cast<int>(row[0].i), s);
    row[15] = Value::Int(next ? agent::DatePart(*next) : 0);
    row[16] = Value::Int(next ? agent::TimePart(*next) : 0);
  }
  return r;
}

// sp_help_jobhistory: in SUMMARY mode (the default) one row per run, the job outcome
// rows; in FULL mode every step row too, with the messages. Newest first.
void AgentProcedureExecutor::HelpJobHistory(const std::vector<ProcArgument>& views) {
  ProcArgs a("sp_help_jobhistory",
             {"@job_id", "@job_name", "@step_id", "@sql_message_id", "@sql_severity", "@start_run_date",
              "@end_run_date", "@start_run_time", "@end_run_time", "@minimum_run_duration", "@run_status",
              "@minimum_retries", "@oldest_first", "@server", "@mode"},
             views);
  std::string m = context_.MsdbSchema();
  // SEM is accepted, but only FULL changes the output, so SEM behaves as SUMMARY.
  std::string mode = OneOf("@mode", a.Text("@mode", "SUMMARY"), {"SUMMARY", "FULL", "SEM"});
  std::vector<Value> params;
  std::string where = " WHERE 1 = 1";
  // `condition` ends with its operator. add appends it with the next placeholder, for example
  // "h.step_id = ?1" for the first filter.
  auto add = [&](const std::string& condition, Value v) {
    params.push_back(std::move(v));
    where += " AND " + condition + " ?" + std::to_string(params.size());
  };
  // The job is found through FindJob, so a caller outside sysadmin can filter only by a job it
  // owns.
  if (a.Has("@job_id") || a.Has("@job_name"))
    add("h.job_id =", Value::Text(FindJob(a.Get("@job_id"), a.Get("@job_name")).first));
  // @run_status is range-checked here, before the loop below adds it as a filter.
  if (a.Has("@run_status")) CheckRange("@run_status", a.Int("@run_status", 0), 0, 5);
  const std::pair<const char*, const char*> filters[] = {
      {"@step_id", "h.step_id ="}, {"@sql_message_id", "h.sql_message_id ="}, {"@sql_severity", "h.sql_severity ="},
      {"@start_run_date", "h.run_date >="}, {"@end_run_date", "h.run_date <="}, {"@start_run_time", "h.run_time >="},
      {"@end_run_time", "h.run_time <="}, {"@minimum_run_duration", "h.run_duration >="},
      {"@run_status", "h.run_status ="}, {"@minimum_retries", "h.retries_attempted >="}};
  // Each of these filters compares an integer column with the given integer.
  for (const auto& [param, condition] : filters)
    if (a.Has(param)) add(condition, Value::Int(a.Int(param, 0)));
  if (a.Has("@server")) add("h.server = ", Value::Text(a.Text("@server")));
  bool summary = mode != "FULL";
  // Summary mode keeps only the job outcome rows, step 0, unless @step_id already chose which
  // step's rows to show.
  if (summary && !a.Has("@step_id")) where += " AND h.step_id = 0";
  std::string columns =
      summary ? "h.job_id, j.name AS job_name, h.run_status, h.run_date, h.run_time, h.run_duration, "
                "'' AS operator_emailed, '' AS operator_netsent, '' AS operator_paged, h.retries_attempted, h.server"
              : "h.instance_id, h.job_id, j.name AS job_name, h.step_id, h.step_name, h.sql_message_id, "
                "h.sql_severity, h.message, h.run_status, h.run_date, h.run_time, h.run_duration, "
                "'' AS operator_emailed, '' AS operator_netsent, '' AS operator_paged, h.retries_attempted, h.server";
  // Ordered newest first unless @oldest_first is nonzero. The LEFT JOIN keeps history rows whose
  // job no longer exists, with a NULL job_name.
  context_.SendResult(
      context_.Query("SELECT " + columns + " FROM " + m + ".sysjobhistory h LEFT JOIN " + m +
                         ".sysjobs j ON j.job_id = h.job_id" + where +
                         (a.Int("@oldest_first", 0) ? " ORDER BY h.instance_id" : " ORDER BY h.instance_id DESC"),
                     params));
}

// schedule_id is selected last, at column 11, so that columns 0 to 10 line up with
// ScheduleOfRow(row, 0).
std::vector<std::pair<int, agent::AgentSchedule>> AgentProcedureExecutor::JobSchedules(const std::string& job_id) {
  std::string m = context_.MsdbSchema();
  QueryResult r = context_.Query(
      "SELECT s.enabled, s.freq_type, s.freq_interval, s.freq_subday_type, s.freq_subday_interval, "
      "s.freq_relative_interval, s.freq_recurrence_factor, s.active_start_date, s.active_end_date, "
      "s.active_start_time, s.active_end_time, s.schedule_id FROM " + m + ".sysjobschedules js JOIN " +
      m + ".sysschedules s ON s.schedule_id = js.schedule_id WHERE js.job_id = ?1",
      {Value::Text(job_id)});
  std::vector<std::pair<int, agent::AgentSchedule>> out;
  for (const auto& row : r.rows) out.emplace_back(static_cast<int>(row[11].i), ScheduleOfRow(row, 0));
  return out;
}

}  // namespace standin::sql
