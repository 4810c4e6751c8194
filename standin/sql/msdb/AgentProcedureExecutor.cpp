// The SQL Server Agent job procedures of msdb: jobs, their steps, schedules and target
// servers, kept in msdb's own tables through the session's connection, so that they
// take part in the caller's transaction and roll back with it.
#include "platform/Text.h"
#include "standin/sql/msdb/AgentProcedureExecutor.h"

#include <set>

#include "standin/sql/Messages.h"
#include "standin/sql/msdb/ServerAgent.h"

namespace standin::sql {

using jobs::CheckRange;
using jobs::NormalizeJobId;
using jobs::ProcArgs;
using jobs::ProcArgument;

namespace {

// These lookups take lower-case names, as Runs and Call receive them.
const std::set<std::string> kJobProcedures = {
    "sp_add_job",    "sp_add_jobserver",  "sp_add_jobstep",        "sp_add_jobschedule",
    "sp_delete_job", "sp_update_job",     "sp_update_jobstep",     "sp_delete_jobschedule",
    "sp_help_job",   "sp_help_jobstep",   "sp_help_jobschedule",   "sp_help_jobhistory"};
const std::set<std::string> kControlProcedures = {"sp_start_job", "sp_stop_job", "xp_servicecontrol"};

}  // namespace

// Tells the caller whether this executor handles the procedure; Call expects only these names.
bool AgentProcedureExecutor::Runs(const std::string& lower_name) {
  return kJobProcedures.count(lower_name) || kControlProcedures.count(lower_name);
}

// Only control procedures write `status`. Job procedures leave it as the caller set it.
void AgentProcedureExecutor::Call(const std::string& lower_name, const std::vector<ProcArgument>& args, int* status) {
  if (kControlProcedures.count(lower_name))
    CallControlProcedure(lower_name, args, status);
  else
    CallJobProcedure(lower_name, args);
}

// The job named by @job_id or @job_name (exactly one of them): its id and name. A login
// outside sysadmin sees only the jobs it owns, as msdb's job view shows them to it: any
// other job does not exist for it, so it can neither change, start, stop, delete nor
// read another's job.
std::pair<std::string, std::string> AgentProcedureExecutor::FindJob(const Value& job_id, const Value& job_name) {
  // Passing both or neither of @job_id and @job_name raises 14294.
  bool has_id = !job_id.is_null(), has_name = !job_name.is_null();
  if (has_id == has_name) throw SqlError{14294, 16, FormatMessage(kJobIdentifyEither, {"@job_id", "@job_name"})};
  std::string m = context_.MsdbSchema();
  // `written` is the text as given. It is used for the lookup and reported unchanged in the 14262
  // error.
  std::string written = ValueToText(has_id ? job_id : job_name);
  std::string sql = "SELECT job_id, name FROM " + m + ".sysjobs WHERE " + (has_id ? "job_id" : "name") + " = ?1";
  // An id is normalized before comparing, as sp_add_job stores normalized ids, so different
  // spellings of one id find the same row.
  std::vector<Value> params = {Value::Text(has_id ? NormalizeJobId(written) : written)};
  if (!context_.IsSysadmin()) {
    sql += " AND owner_sid = ?2 COLLATE NOCASE";
    params.push_back(Value::Text(context_.login_name()));
  }
  QueryResult r = context_.Query(sql, params);
  if (r.rows.empty())
    throw SqlError{14262, 16, FormatMessage(kJobParamMissing, {has_id ? "@job_id" : "@job_name", written})};
  // The first match is returned. sp_add_job and sp_update_job keep job names unique across all
  // owners.
  return {ValueToText(r.rows[0][0]), ValueToText(r.rows[0][1])};
}

// The owner @owner_login_name names, by its login's own name; the caller when it names
// none. Only sysadmin may name another login.
std::string AgentProcedureExecutor::JobOwner(const ProcArgs& a) {
  // With no owner named, the caller becomes the owner, even when the caller is not sysadmin.
  if (!a.Has("@owner_login_name")) return context_.login_name();
  std::string named = a.Text("@owner_login_name");
  // Naming one's own login, in any case, is allowed without sysadmin.
  if (!context_.IsSysadmin() && !platform::SameText(named, context_.login_name()))
    throw SqlError{14515, 16, kJobOwnerOnlySysadmin};
  std::optional<LoginEntry> owner = context_.catalog().FindLogin(named);
  if (!owner) throw SqlError{14234, 16, kJobOwnerInvalid};
  // Returns the catalog's spelling of the login, not the text as written.
  return owner->name;
}

void AgentProcedureExecutor::CallJobProcedure(const std::string& n, const std::vector<ProcArgument>& views) {
  // Every procedure outside sp_help_* is noted as a change before it runs, including one that
  // later throws. The session acts on it once the work is committed.
  if (n.rfind("sp_help_", 0) != 0) context_.NoteJobsChanged();
  // The procedures write msdb's job tables, which the caller may not write itself.
  struct WritingJobTables {
    AgentProcedureContext& context;
    bool was = context.AllowJobTableWrites(true);
    ~WritingJobTables() { context.AllowJobTableWrites(was); }
  } writing{context_};
  std::string m = context_.MsdbSchema();
  auto job_of = [&](const ProcArgs& a) { return FindJob(a.Get("@job_id"), a.Get("@job_name")); };

  if (n == "sp_add_job") {
    ProcArgs a(n, {"@job_name", "@enabled", "@description", "@start_step_id", "@category_name", "@category_id",
                   "@owner_login_name", "@notify_level_eventlog", "@notify_level_email", "@notify_level_netsend",
                   "@notify_level_page", "@notify_email_operator_name", "@notify_netsend_operator_name",
                   "@notify_page_operator_name", "@delete_level", "@job_id", "@originating_server"},
               views);
    std::string name = a.Required("@job_name");
    int64_t enabled = a.Int("@enabled", 1);
    CheckRange("@enabled", enabled, 0, 1);
    // Name uniqueness is checked across every job, not only the caller's. A clash raises 14261.
    if (!context_.Query("SELECT 1 FROM " + m + ".sysjobs WHERE name = ?1", {Value::Text(name)}).rows.empty())
      throw SqlError{14261, 16, FormatMessage(kJobParamExists, {"@job_name", name})};
    std::string owner = JobOwner(a);
    std::string id = NormalizeJobId(NewGuidText());
    // Parameters ?1 to ?8 fill the given columns. Category, originating server, and the email,
    // netsend and page levels and operators are fixed at 0. @notify_level_eventlog defaults to 2
    // and @start_step_id to 1.
    context_.Modify(
        "INSERT INTO " + m + ".sysjobs (job_id, originating_server_id, name, enabled, description, start_step_id, "
        "category_id, owner_sid, notify_level_eventlog, notify_level_email, notify_level_netsend, notify_level_page, "
        "notify_email_operator_id, notify_netsend_operator_id, notify_page_operator_id, delete_level, date_created, "
        "date_modified, version_number) VALUES (?1, 0, ?2, ?3, ?4, ?5, 0, ?6, ?7, 0, 0, 0, 0, 0, 0, ?8, "
        "tsql_getdate(), tsql_getdate(), 1)",
        {Value::Text(id), Value::Text(name), Value::Int(enabled),
         a.Has("@description") ? a.Get("@description") : Value::Text("No description available."),
         Value::Int(a.Int("@start_step_id", 1)), Value::Text(owner), Value::Int(a.Int("@notify_level_eventlog", 2)),
         Value::Int(a.Int("@delete_level", 0))});
    // The new id goes to an OUTPUT @job_id, if the call passed one.
    context_.SetOutput("@job_id", Value::Text(id));
    return;
  }
  if (n == "sp_add_jobserver") {
    ProcArgs a(n, {"@job_id", "@job_name", "@server_name"}, views);
    auto [id, name] = job_of(a);
    // The server name defaults to "(local)" and is used only in the error text. A job may have at
    // most one target row.
    std::string server = a.Text("@server_name", "(local)");
    if (!context_.Query("SELECT 1 FROM " + m + ".sysjobservers WHERE job_id = ?1", {Value::Text(id)}).rows.empty())
      throw SqlError{14269, 16, FormatMessage(kJobAlreadyTargeted, {name, server})};
    // The row is inserted by position, so these values must follow sysjobservers' column order.
    context_.Modify("INSERT INTO " + m + ".sysjobservers VALUES (?1, 0, 5, NULL, 0, 0, 0)", {Value::Text(id)});
    return;
  }
  const std::vector<std::string> step_params = {
      "@job_id", "@job_name", "@step_id", "@step_name", "@subsystem", "@command", "@additional_parameters",
      "@cmdexec_success_code", "@on_success_action", "@on_success_step_id", "@on_fail_action", "@on_fail_step_id",
      "@server", "@database_name", "@database_user_name", "@retry_attempts", "@retry_interval", "@os_run_priority",
      "@output_file_name", "@flags", "@proxy_id", "@proxy_name"};
  if (n == "sp_add_jobstep" || n == "sp_update_jobstep") {
    ProcArgs a(n, step_params, views);
    auto [id, name] = job_of(a);
    bool adding = n == "sp_add_jobstep";
    // Steps are kept numbered from 1 to `count` with no gaps, which the range checks below rely
    // on.
    int64_t count = context_.Query(
        "SELECT COUNT(*) FROM " + m + ".sysjobsteps WHERE job_id = ?1", {Value::Text(id)}).rows[0][0].i;
    // Adding defaults to count + 1, which appends the step. Updating requires @step_id, parsed
    // with std::stoll.
    int64_t step_id = adding ? a.Int("@step_id", count + 1) : std::stoll(a.Required("@step_id"));
    // For example, with 3 steps, an add accepts 1 to 4, while an update accepts 1 to 3 and raises
    // 14262 otherwise.
    if (adding) CheckRange("@step_id", step_id, 1, count + 1);
    else if (step_id < 1 || step_id > count)
      throw SqlError{14262, 16, FormatMessage(kJobParamMissing, {"@step_id", std::to_string(step_id)})};
    auto check_action = [&](const char* p) {
      if (a.Has(p)) CheckRange(p, a.Int(p, 1), 1, 4);
    };
    check_action("@on_success_action");
    check_action("@on_fail_action");
    if (a.Has("@retry_attempts")) CheckRange("@retry_attempts", a.Int("@retry_attempts", 0), 0, 9999);
    if (a.Has("@retry_interval")) CheckRange("@retry_interval", a.Int("@retry_interval", 0), 0, 9999);
    if (a.Has("@database_name") && !context_.catalog().FindDatabase(a.Text("@database_name")))
      throw SqlError{14262, 16, FormatMessage(kJobParamMissing, {"@database_name", a.Text("@database_name")})};
    // Step names are unique within a job. On add, any match conflicts; on update, only a match
    // held by another step does.
    if (a.Has("@step_name")) {
      auto same = context_.Query("SELECT step_id FROM " + m + ".sysjobsteps WHERE job_id = ?1 AND step_name = ?2",
                                 {Value::Text(id), Value::Text(a.Text("@step_name"))});
      if (!same.rows.empty() && (adding || same.rows[0][0].i != step_id))
        throw SqlError{14261, 16, FormatMessage(kJobParamExists, {"@step_name", a.Text("@step_name")})};
    }
    if (adding) {
      std::string step_name = a.Required("@step_name");
      // Makes room before inserting. For example, with steps 1, 2 and 3, adding at 2 renumbers the
      // old 2 and 3 as 3 and 4.
      context_.Modify("UPDATE " + m + ".sysjobsteps SET step_id = step_id + 1 WHERE job_id = ?1 AND step_id >= ?2",
                      {Value::Text(id), Value::Int(step_id)});
      context_.Modify(
          "INSERT INTO " + m + ".sysjobsteps (job_id, step_id, step_name, subsystem, command, flags, "
          "additional_parameters, cmdexec_success_code, on_success_action, on_success_step_id, on_fail_action, "
          "on_fail_step_id, server, database_name, database_user_name, retry_attempts, retry_interval, "
          "os_run_priority, output_file_name, last_run_outcome, last_run_duration, last_run_retries, last_run_date, "
          "last_run_time, proxy_id, step_uid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
          "?15, ?16, ?17, ?18, ?19, 0, 0, 0, 0, 0, NULL, ?20)",
          {Value::Text(id), Value::Int(step_id), Value::Text(step_name), Value::Text(a.Text("@subsystem", "TSQL")),
           a.Get("@command"), Value::Int(a.Int("@flags", 0)), a.Get("@additional_parameters"),
           Value::Int(a.Int("@cmdexec_success_code", 0)), Value::Int(a.Int("@on_success_action", 1)),
           Value::Int(a.Int("@on_success_step_id", 0)), Value::Int(a.Int("@on_fail_action", 2)),
           Value::Int(a.Int("@on_fail_step_id", 0)), a.Get("@server"), Value::Text(a.Text("@database_name", "master")),
           a.Get("@database_user_name"), Value::Int(a.Int("@retry_attempts", 0)),
           Value::Int(a.Int("@retry_interval", 0)), Value::Int(a.Int("@os_run_priority", 0)),
           a.Get("@output_file_name"), Value::Text(NormalizeJobId(NewGuidText()))});
      return;
    }
    // Each given column gets its own UPDATE. @step_id, @proxy_id and @proxy_name are never written
    // by an update.
    static const std::vector<std::string> kUpdatable = {
        "step_name", "subsystem", "command", "additional_parameters", "cmdexec_success_code", "on_success_action",
        "on_success_step_id", "on_fail_action", "on_fail_step_id", "server", "database_name", "database_user_name",
        "retry_attempts", "retry_interval", "os_run_priority", "output_file_name", "flags"};
    for (const std::string& column : kUpdatable)
      if (a.Has("@" + column))
        context_.Modify("UPDATE " + m + ".sysjobsteps SET " + column + " = ?3 WHERE job_id = ?1 AND step_id = ?2",
                        {Value::Text(id), Value::Int(step_id), a.Get("@" + column)});
    // Every successful update stamps the job's modification date and raises its version by one.
    context_.Modify("UPDATE " + m + ".sysjobs SET date_modified = tsql_getdate(), version_number = version_number + 1 "
                    "WHERE job_id = ?1", {Value::Text(id)});
    return;
  }
  if (n == "sp_add_jobschedule") {
    ProcArgs a(n, {"@job_id", "@job_name", "@name", "@enabled", "@freq_type", "@freq_interval", "@freq_subday_type",
                   "@freq_subday_interval", "@freq_relative_interval", "@freq_recurrence_factor", "@active_start_date",
                   "@active_end_date", "@active_start_time", "@active_end_time", "@schedule_id", "@automatic_post",
                   "@schedule_uid"},
               views);
    auto [id, job_name] = job_of(a);
    std::string name = a.Required("@name");
    // Defaults: a once schedule (freq_type 1), interval 1, starting today by the agent's clock,
    // ending on 99991231, between times 0 and 235959.
    agent::AgentSchedule s;
    s.enabled = a.Int("@enabled", 1) != 0;
    s.freq_type = static_cast<int>(a.Int("@freq_type", 1));
    s.freq_interval = static_cast<int>(a.Int("@freq_interval", 1));
    s.freq_subday_type = static_cast<int>(a.Int("@freq_subday_type", 0));
    s.freq_subday_interval = static_cast<int>(a.Int("@freq_subday_interval", 0));
    s.freq_relative_interval = static_cast<int>(a.Int("@freq_relative_interval", 0));
    s.freq_recurrence_factor = static_cast<int>(a.Int("@freq_recurrence_factor", 0));
    s.active_start_date = static_cast<int>(a.Int("@active_start_date", agent::DatePart(AgentNow())));
    s.active_end_date = static_cast<int>(a.Int("@active_end_date", 99991231));
    s.active_start_time = static_cast<int>(a.Int("@active_start_time", 0));
    s.active_end_time = static_cast<int>(a.Int("@active_end_time", 235959));
    // Schedules that do not repeat within a day keep no sub-day unit; msdb stores them as "at a time".
    agent::AgentSchedule checked = s;
    if (checked.freq_subday_type == 0) checked.freq_subday_type = agent::kAtTime;
    // An invalid schedule raises 14278 before anything is written.
    if (!agent::IsValidSchedule(checked))
      throw SqlError{14278, 16, FormatMessage(kJobScheduleInvalid, {"the schedule's parameters are out of range"})};
    // Schedule names need to be unique only among this job's schedules.
    if (!context_.Query("SELECT 1 FROM " + m + ".sysjobschedules js JOIN " + m +
                        ".sysschedules s ON s.schedule_id = js.schedule_id WHERE js.job_id = ?1 AND s.name = ?2",
                        {Value::Text(id), Value::Text(name)}).rows.empty())
      throw SqlError{14261, 16, FormatMessage(kJobParamExists, {"@name", name})};
    // The stored freq_subday_type comes from `checked`, so a 0 is written as kAtTime. The
    // schedule's owner is the caller, not the job's owner.
    context_.Modify(
        "INSERT INTO " + m + ".sysschedules (schedule_uid, originating_server_id, name, owner_sid, enabled, freq_type, "
        "freq_interval, freq_subday_type, freq_subday_interval, freq_relative_interval, freq_recurrence_factor, "
        "active_start_date, active_end_date, active_start_time, active_end_time, date_created, date_modified, "
        "version_number) VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, tsql_getdate(), "
        "tsql_getdate(), 1)",
        {Value::Text(NormalizeJobId(NewGuidText())), Value::Text(name), Value::Text(context_.login_name()),
         Value::Int(s.enabled ? 1 : 0), Value::Int(s.freq_type), Value::Int(s.freq_interval),
         Value::Int(checked.freq_subday_type), Value::Int(s.freq_subday_interval), Value::Int(s.freq_relative_interval),
         Value::Int(s.freq_recurrence_factor), Value::Int(s.active_start_date), Value::Int(s.active_end_date),
         Value::Int(s.active_start_time), Value::Int(s.active_end_time)});
    // Read straight after the sysschedules insert, before any other insert could change it, so
    // that it is the new schedule's id.
    int64_t schedule_id = context_.last_insert_rowid();
    // The link row is inserted by position: schedule id, job id, then two zeros.
    context_.Modify(
        "INSERT INTO " + m + ".sysjobschedules VALUES (?1, ?2, 0, 0)", {Value::Int(schedule_id), Value::Text(id)});
    context_.SetOutput("@schedule_id", Value::Int(schedule_id));
    return;
  }
  if (n == "sp_delete_jobschedule") {
    ProcArgs a(n, {"@job_id", "@job_name", "@name", "@keep_schedule", "@automatic_post"}, views);
    auto [id, job_name] = job_of(a);
    std::string name = a.Required("@name");
    auto found = context_.Query("SELECT s.schedule_id FROM " + m + ".sysjobschedules js JOIN " + m + ".sysschedules s "
                                "ON s.schedule_id = js.schedule_id WHERE js.job_id = ?1 AND s.name = ?2",
                                {Value::Text(id), Value::Text(name)});
    if (found.rows.empty()) throw SqlError{14262, 16, FormatMessage(kJobParamMissing, {"@name", name})};
    // Every schedule of this job with the given name is unlinked, each in turn.
    for (const auto& row : found.rows) {
      context_.Modify(
          "DELETE FROM " + m + ".sysjobschedules WHERE job_id = ?1 AND schedule_id = ?2", {Value::Text(id), row[0]});
      // @keep_schedule defaults to 0, so the schedule row is removed too, unless another job still
      // uses it.
      if (a.Int("@keep_schedule", 0) == 0) DeleteUnusedSchedule(row[0]);
    }
    return;
  }
  if (n == "sp_delete_job") {
    ProcArgs a(n, {"@job_id", "@job_name", "@originating_server", "@delete_history", "@delete_unused_schedule"}, views);
    auto [id, name] = job_of(a);
    // The schedule ids are read before the links are deleted, so that the schedules can be cleaned
    // up afterwards.
    auto schedules = context_.Query(
        "SELECT schedule_id FROM " + m + ".sysjobschedules WHERE job_id = ?1", {Value::Text(id)});
    // Deletes the links, steps, target and job row. History is handled separately below.
    for (const char* table : {"sysjobschedules", "sysjobsteps", "sysjobservers", "sysjobs"})
      context_.Modify("DELETE FROM " + m + "." + table + " WHERE job_id = ?1", {Value::Text(id)});
    // History is deleted unless @delete_history is 0.
    if (a.Int("@delete_history", 1) != 0)
      context_.Modify("DELETE FROM " + m + ".sysjobhistory WHERE job_id = ?1", {Value::Text(id)});
    if (a.Int("@delete_unused_schedule", 1) != 0)
      for (const auto& row : schedules.rows) DeleteUnusedSchedule(row[0]);
    return;
  }
  if (n == "sp_update_job") {
    ProcArgs a(n, {"@job_id", "@job_name", "@new_name", "@enabled", "@description", "@start_step_id", "@category_name",
                   "@owner_login_name", "@notify_level_eventlog", "@notify_level_email", "@notify_level_netsend",
                   "@notify_level_page", "@notify_email_operator_name", "@notify_netsend_operator_name",
                   "@notify_page_operator_name", "@delete_level", "@automatic_post"},
               views);
    auto [id, name] = job_of(a);
    // This always runs, even without @owner_login_name: it then returns the caller, whose name is
    // written only if that parameter is given.
    const std::string owner = JobOwner(a);
    if (a.Has("@new_name")) {
      std::string new_name = a.Text("@new_name");
      // The job itself is excluded, so renaming a job to its current name does not conflict.
      auto other = context_.Query("SELECT job_id FROM " + m + ".sysjobs WHERE name = ?1 AND job_id <> ?2",
                                  {Value::Text(new_name), Value::Text(id)});
      if (!other.rows.empty()) throw SqlError{14261, 16, FormatMessage(kJobParamExists, {"@new_name", new_name})};
      context_.Modify(
          "UPDATE " + m + ".sysjobs SET name = ?2 WHERE job_id = ?1", {Value::Text(id), Value::Text(new_name)});
    }
    if (a.Has("@enabled")) CheckRange("@enabled", a.Int("@enabled", 1), 0, 1);
    const std::pair<const char*, const char*> columns[] = {
        {"@enabled", "enabled"}, {"@description", "description"}, {"@start_step_id", "start_step_id"},
        {"@owner_login_name", "owner_sid"}, {"@notify_level_eventlog", "notify_level_eventlog"},
        {"@notify_level_email", "notify_level_email"}, {"@notify_level_netsend", "notify_level_netsend"},
        {"@notify_level_page", "notify_level_page"}, {"@delete_level", "delete_level"}};
    // One UPDATE per given parameter. The owner is written as the login name JobOwner resolved.
    for (const auto& [param, column] : columns)
      if (a.Has(param))
        context_.Modify(
            "UPDATE " + m + ".sysjobs SET " + column + " = ?2 WHERE job_id = ?1",
            {Value::Text(id), std::string(param) == "@owner_login_name" ? Value::Text(owner) : a.Get(param)});
    context_.Modify("UPDATE " + m + ".sysjobs SET date_modified = tsql_getdate(), version_number = version_number + 1 "
                    "WHERE job_id = ?1", {Value::Text(id)});
    return;
  }
  // Names that reached here are the sp_help_* readers. They skip NoteJobsChanged but still run
  // under the write guard.
  HelpJobs(n, views);
}

// Removes the schedule only when no job link to it remains. Otherwise it changes nothing.
void AgentProcedureExecutor::DeleteUnusedSchedule(const Value& schedule_id) {
  std::string m = context_.MsdbSchema();
  context_.Modify("DELETE FROM " + m + ".sysschedules WHERE schedule_id = ?1 AND NOT EXISTS (SELECT 1 FROM " + m +
                  ".sysjobschedules WHERE schedule_id = ?1)", {schedule_id});
}

}  // namespace standin::sql
