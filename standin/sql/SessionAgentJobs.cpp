// The SQL Server Agent job procedures of msdb: jobs, their steps, schedules and target
// servers, kept in msdb's own tables through the session's connection, so that they
// take part in the caller's transaction and roll back with it.
#include <algorithm>
#include <cctype>

#include "standin/agent/AgentClock.h"
#include "standin/agent/Schedule.h"
#include "standin/sql/Messages.h"
#include "standin/sql/SessionImpl.h"

namespace standin::sql {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The arguments of one call against the procedure's parameter list: a named argument by
// its name, a positional one by its place.
class ProcArgs {
 public:
  ProcArgs(const std::string& procedure, std::vector<std::string> params, const std::vector<SessionImpl::CallArgView>& args)
      : procedure_(procedure), params_(std::move(params)) {
    size_t position = 0;
    for (const auto& a : args) {
      std::string key = a.name.empty() ? (position < params_.size() ? params_[position] : "") : Lower(a.name);
      ++position;
      if (key.empty()) throw SqlError{8144, 16, FormatMessage(kTooManyArguments, {procedure_})};
      if (std::find(params_.begin(), params_.end(), key) == params_.end())
        throw SqlError{8145, 16, key + " is not a parameter for procedure " + procedure_ + "."};
      values_[key] = a.value;
    }
  }
  bool Has(const std::string& p) const {
    auto it = values_.find(p);
    return it != values_.end() && !it->second.is_null();
  }
  Value Get(const std::string& p) const {
    auto it = values_.find(p);
    return it == values_.end() ? Value::Null() : it->second;
  }
  std::string Text(const std::string& p, const std::string& fallback = "") const {
    return Has(p) ? ValueToText(Get(p)) : fallback;
  }
  int64_t Int(const std::string& p, int64_t fallback) const {
    if (!Has(p)) return fallback;
    Value v = Get(p);
    if (v.kind == Value::Kind::Int) return v.i;
    try {
      return std::stoll(ValueToText(v));
    } catch (const std::exception&) {
      throw SqlError{8114, 16, FormatMessage(kConvertError, {"varchar", "int"})};
    }
  }
  std::string Required(const std::string& p) const {
    if (!Has(p)) throw SqlError{201, 16, FormatMessage(kMissingParameter, {procedure_, p})};
    return Text(p);
  }

 private:
  std::string procedure_;
  std::vector<std::string> params_;
  std::map<std::string, Value> values_;
};

// A job id as msdb shows it: upper case, without braces; throws on anything else.
std::string NormalizeJobId(const std::string& written) {
  std::string id = written;
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') id = id.substr(1, 36);
  bool ok = id.size() == 36;
  for (size_t i = 0; ok && i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    ok = dash ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) != 0;
  }
  if (!ok) throw SqlError{8169, 16, kGuidConversionFailed};
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

void CheckRange(const std::string& param, int64_t value, int64_t low, int64_t high) {
  if (value < low || value > high)
    throw SqlError{14266, 16,
                   FormatMessage(kJobParamInvalid, {param, std::to_string(low) + ".." + std::to_string(high)})};
}

ColumnInfo IntColumn(const char* name) {
  ColumnInfo c;
  c.name = name;
  c.type = SqlType::Int;
  return c;
}

}  // namespace

std::string SessionImpl::MsdbSchema() { return Attach(RequireDatabase("msdb")); }

// The job named by @job_id or @job_name (exactly one of them): its id and name.
std::pair<std::string, std::string> SessionImpl::FindJob(const Value& job_id, const Value& job_name) {
  bool has_id = !job_id.is_null(), has_name = !job_name.is_null();
  if (has_id == has_name) throw SqlError{14294, 16, FormatMessage(kJobIdentifyEither, {"@job_id", "@job_name"})};
  std::string m = MsdbSchema();
  QueryResult r;
  std::string written;
  if (has_id) {
    written = ValueToText(job_id);
    r = Query("SELECT job_id, name FROM " + m + ".sysjobs WHERE job_id = ?1", {Value::Text(NormalizeJobId(written))},
              nullptr, nullptr);
  } else {
    written = ValueToText(job_name);
    r = Query("SELECT job_id, name FROM " + m + ".sysjobs WHERE name = ?1", {Value::Text(written)}, nullptr, nullptr);
  }
  if (r.rows.empty())
    throw SqlError{14262, 16, FormatMessage(kJobParamMissing, {has_id ? "@job_id" : "@job_name", written})};
  return {ValueToText(r.rows[0][0]), ValueToText(r.rows[0][1])};
}

bool SessionImpl::CallAgentJobs(const std::string& n, std::vector<CallArg>& call_args, Frame& f) {
  static const std::set<std::string> kNames = {
      "sp_add_job",        "sp_add_jobserver",    "sp_add_jobstep",        "sp_add_jobschedule",
      "sp_delete_job",     "sp_update_job",       "sp_update_jobstep",     "sp_delete_jobschedule",
      "sp_help_job",       "sp_help_jobstep",     "sp_help_jobschedule",   "sp_help_jobhistory"};
  if (!kNames.count(n)) return false;
  std::vector<CallArgView> views;
  for (const CallArg& a : call_args) views.push_back({a.name, a.value});
  std::string m = MsdbSchema();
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
    if (!Query("SELECT 1 FROM " + m + ".sysjobs WHERE name = ?1", {Value::Text(name)}, nullptr, nullptr).rows.empty())
      throw SqlError{14261, 16, FormatMessage(kJobParamExists, {"@job_name", name})};
    std::string owner = a.Text("@owner_login_name", login_.name);
    std::string id = NormalizeJobId(NewGuidText());
    Modify("INSERT INTO " + m + ".sysjobs (job_id, originating_server_id, name, enabled, description, start_step_id, "
           "category_id, owner_sid, notify_level_eventlog, notify_level_email, notify_level_netsend, notify_level_page, "
           "notify_email_operator_id, notify_netsend_operator_id, notify_page_operator_id, delete_level, date_created, "
           "date_modified, version_number) VALUES (?1, 0, ?2, ?3, ?4, ?5, 0, ?6, ?7, 0, 0, 0, 0, 0, 0, ?8, "
           "tsql_getdate(), tsql_getdate(), 1)",
           {Value::Text(id), Value::Text(name), Value::Int(enabled), a.Has("@description") ? a.Get("@description") : Value::Text("No description available."),
            Value::Int(a.Int("@start_step_id", 1)), Value::Text(owner), Value::Int(a.Int("@notify_level_eventlog", 2)),
            Value::Int(a.Int("@delete_level", 0))});
    for (CallArg& c : call_args)
      if (Lower(c.name) == "@job_id" && c.output) c.value = Value::Text(id);
    return true;
  }
  if (n == "sp_add_jobserver") {
    ProcArgs a(n, {"@job_id", "@job_name", "@server_name"}, views);
    auto [id, name] = job_of(a);
    std::string server = a.Text("@server_name", "(local)");
    if (!Query("SELECT 1 FROM " + m + ".sysjobservers WHERE job_id = ?1", {Value::Text(id)}, nullptr, nullptr).rows.empty())
      throw SqlError{14269, 16, FormatMessage(kJobAlreadyTargeted, {name, server})};
    Modify("INSERT INTO " + m + ".sysjobservers VALUES (?1, 0, 5, NULL, 0, 0, 0)", {Value::Text(id)});
    return true;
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
    int64_t count = Query("SELECT COUNT(*) FROM " + m + ".sysjobsteps WHERE job_id = ?1", {Value::Text(id)}, nullptr,
                          nullptr).rows[0][0].i;
    int64_t step_id = adding ? a.Int("@step_id", count + 1) : std::stoll(a.Required("@step_id"));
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
    if (a.Has("@database_name") && !catalog_.FindDatabase(a.Text("@database_name")))
      throw SqlError{14262, 16, FormatMessage(kJobParamMissing, {"@database_name", a.Text("@database_name")})};
    if (a.Has("@step_name")) {
      auto same = Query("SELECT step_id FROM " + m + ".sysjobsteps WHERE job_id = ?1 AND step_name = ?2",
                        {Value::Text(id), Value::Text(a.Text("@step_name"))}, nullptr, nullptr);
      if (!same.rows.empty() && (adding || same.rows[0][0].i != step_id))
        throw SqlError{14261, 16, FormatMessage(kJobParamExists, {"@step_name", a.Text("@step_name")})};
    }
    if (adding) {
      std::string step_name = a.Required("@step_name");
      Modify("UPDATE " + m + ".sysjobsteps SET step_id = step_id + 1 WHERE job_id = ?1 AND step_id >= ?2",
             {Value::Text(id), Value::Int(step_id)});
      Modify("INSERT INTO " + m + ".sysjobsteps (job_id, step_id, step_name, subsystem, command, flags, "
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
      return true;
    }
    static const std::vector<std::string> kUpdatable = {
        "step_name", "subsystem", "command", "additional_parameters", "cmdexec_success_code", "on_success_action",
        "on_success_step_id", "on_fail_action", "on_fail_step_id", "server", "database_name", "database_user_name",
        "retry_attempts", "retry_interval", "os_run_priority", "output_file_name", "flags"};
    for (const std::string& column : kUpdatable)
      if (a.Has("@" + column))
        Modify("UPDATE " + m + ".sysjobsteps SET " + column + " = ?3 WHERE job_id = ?1 AND step_id = ?2",
               {Value::Text(id), Value::Int(step_id), a.Get("@" + column)});
    Modify("UPDATE " + m + ".sysjobs SET date_modified = tsql_getdate(), version_number = version_number + 1 "
           "WHERE job_id = ?1", {Value::Text(id)});
    return true;
  }
  if (n == "sp_add_jobschedule") {
    ProcArgs a(n, {"@job_id", "@job_name", "@name", "@enabled", "@freq_type", "@freq_interval", "@freq_subday_type",
                   "@freq_subday_interval", "@freq_relative_interval", "@freq_recurrence_factor", "@active_start_date",
                   "@active_end_date", "@active_start_time", "@active_end_time", "@schedule_id", "@automatic_post",
                   "@schedule_uid"},
               views);
    auto [id, job_name] = job_of(a);
    std::string name = a.Required("@name");
    agent::AgentSchedule s;
    s.enabled = a.Int("@enabled", 1) != 0;
    s.freq_type = static_cast<int>(a.Int("@freq_type", 1));
    s.freq_interval = static_cast<int>(a.Int("@freq_interval", 1));
    s.freq_subday_type = static_cast<int>(a.Int("@freq_subday_type", 0));
    s.freq_subday_interval = static_cast<int>(a.Int("@freq_subday_interval", 0));
    s.freq_relative_interval = static_cast<int>(a.Int("@freq_relative_interval", 0));
    s.freq_recurrence_factor = static_cast<int>(a.Int("@freq_recurrence_factor", 0));
    s.active_start_date = static_cast<int>(a.Int("@active_start_date", agent::DatePart(agent::SystemClock().Now())));
    s.active_end_date = static_cast<int>(a.Int("@active_end_date", 99991231));
    s.active_start_time = static_cast<int>(a.Int("@active_start_time", 0));
    s.active_end_time = static_cast<int>(a.Int("@active_end_time", 235959));
    // Schedules that do not repeat within a day keep no sub-day unit; msdb stores them as "at a time".
    agent::AgentSchedule checked = s;
    if (checked.freq_subday_type == 0) checked.freq_subday_type = agent::kAtTime;
    if (!agent::IsValidSchedule(checked))
      throw SqlError{14278, 16, FormatMessage(kJobScheduleInvalid, {"the schedule's parameters are out of range"})};
    if (!Query("SELECT 1 FROM " + m + ".sysjobschedules js JOIN " + m + ".sysschedules s ON s.schedule_id = js.schedule_id "
               "WHERE js.job_id = ?1 AND s.name = ?2", {Value::Text(id), Value::Text(name)}, nullptr, nullptr).rows.empty())
      throw SqlError{14261, 16, FormatMessage(kJobParamExists, {"@name", name})};
    Modify("INSERT INTO " + m + ".sysschedules (schedule_uid, originating_server_id, name, owner_sid, enabled, freq_type, "
           "freq_interval, freq_subday_type, freq_subday_interval, freq_relative_interval, freq_recurrence_factor, "
           "active_start_date, active_end_date, active_start_time, active_end_time, date_created, date_modified, "
           "version_number) VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, tsql_getdate(), "
           "tsql_getdate(), 1)",
           {Value::Text(NormalizeJobId(NewGuidText())), Value::Text(name), Value::Text(login_.name),
            Value::Int(s.enabled ? 1 : 0), Value::Int(s.freq_type), Value::Int(s.freq_interval),
            Value::Int(checked.freq_subday_type), Value::Int(s.freq_subday_interval), Value::Int(s.freq_relative_interval),
            Value::Int(s.freq_recurrence_factor), Value::Int(s.active_start_date), Value::Int(s.active_end_date),
            Value::Int(s.active_start_time), Value::Int(s.active_end_time)});
    int64_t schedule_id = sqlite3_last_insert_rowid(db_->handle());
    Modify("INSERT INTO " + m + ".sysjobschedules VALUES (?1, ?2, 0, 0)", {Value::Int(schedule_id), Value::Text(id)});
    for (CallArg& c : call_args)
      if (Lower(c.name) == "@schedule_id" && c.output) c.value = Value::Int(schedule_id);
    return true;
  }
  if (n == "sp_delete_jobschedule") {
    ProcArgs a(n, {"@job_id", "@job_name", "@name", "@keep_schedule", "@automatic_post"}, views);
    auto [id, job_name] = job_of(a);
    std::string name = a.Required("@name");
    auto found = Query("SELECT s.schedule_id FROM " + m + ".sysjobschedules js JOIN " + m + ".sysschedules s "
                       "ON s.schedule_id = js.schedule_id WHERE js.job_id = ?1 AND s.name = ?2",
                       {Value::Text(id), Value::Text(name)}, nullptr, nullptr);
    if (found.rows.empty()) throw SqlError{14262, 16, FormatMessage(kJobParamMissing, {"@name", name})};
    for (const auto& row : found.rows) {
      Modify("DELETE FROM " + m + ".sysjobschedules WHERE job_id = ?1 AND schedule_id = ?2", {Value::Text(id), row[0]});
      if (a.Int("@keep_schedule", 0) == 0) DeleteUnusedSchedule(row[0]);
    }
    return true;
  }
  if (n == "sp_delete_job") {
    ProcArgs a(n, {"@job_id", "@job_name", "@originating_server", "@delete_history", "@delete_unused_schedule"}, views);
    auto [id, name] = job_of(a);
    auto schedules = Query("SELECT schedule_id FROM " + m + ".sysjobschedules WHERE job_id = ?1", {Value::Text(id)},
                           nullptr, nullptr);
    for (const char* table : {"sysjobschedules", "sysjobsteps", "sysjobservers", "sysjobs"})
      Modify("DELETE FROM " + m + "." + table + " WHERE job_id = ?1", {Value::Text(id)});
    if (a.Int("@delete_history", 1) != 0) Modify("DELETE FROM " + m + ".sysjobhistory WHERE job_id = ?1", {Value::Text(id)});
    if (a.Int("@delete_unused_schedule", 1) != 0)
      for (const auto& row : schedules.rows) DeleteUnusedSchedule(row[0]);
    return true;
  }
  if (n == "sp_update_job") {
    ProcArgs a(n, {"@job_id", "@job_name", "@new_name", "@enabled", "@description", "@start_step_id", "@category_name",
                   "@owner_login_name", "@notify_level_eventlog", "@notify_level_email", "@notify_level_netsend",
                   "@notify_level_page", "@notify_email_operator_name", "@notify_netsend_operator_name",
                   "@notify_page_operator_name", "@delete_level", "@automatic_post"},
               views);
    auto [id, name] = job_of(a);
    if (a.Has("@new_name")) {
      std::string new_name = a.Text("@new_name");
      auto other = Query("SELECT job_id FROM " + m + ".sysjobs WHERE name = ?1 AND job_id <> ?2",
                         {Value::Text(new_name), Value::Text(id)}, nullptr, nullptr);
      if (!other.rows.empty()) throw SqlError{14261, 16, FormatMessage(kJobParamExists, {"@new_name", new_name})};
      Modify("UPDATE " + m + ".sysjobs SET name = ?2 WHERE job_id = ?1", {Value::Text(id), Value::Text(new_name)});
    }
    if (a.Has("@enabled")) CheckRange("@enabled", a.Int("@enabled", 1), 0, 1);
    const std::pair<const char*, const char*> columns[] = {
        {"@enabled", "enabled"}, {"@description", "description"}, {"@start_step_id", "start_step_id"},
        {"@owner_login_name", "owner_sid"}, {"@notify_level_eventlog", "notify_level_eventlog"},
        {"@notify_level_email", "notify_level_email"}, {"@notify_level_netsend", "notify_level_netsend"},
        {"@notify_level_page", "notify_level_page"}, {"@delete_level", "delete_level"}};
    for (const auto& [param, column] : columns)
      if (a.Has(param))
        Modify("UPDATE " + m + ".sysjobs SET " + column + " = ?2 WHERE job_id = ?1", {Value::Text(id), a.Get(param)});
    Modify("UPDATE " + m + ".sysjobs SET date_modified = tsql_getdate(), version_number = version_number + 1 "
           "WHERE job_id = ?1", {Value::Text(id)});
    return true;
  }
  HelpJobs(n, views, f);
  return true;
}

void SessionImpl::DeleteUnusedSchedule(const Value& schedule_id) {
  std::string m = MsdbSchema();
  Modify("DELETE FROM " + m + ".sysschedules WHERE schedule_id = ?1 AND NOT EXISTS (SELECT 1 FROM " + m +
         ".sysjobschedules WHERE schedule_id = ?1)", {schedule_id});
}

// sp_help_job, sp_help_jobstep, sp_help_jobschedule and sp_help_jobhistory.
void SessionImpl::HelpJobs(const std::string& n, const std::vector<CallArgView>& views, Frame& f) {
  std::string m = MsdbSchema();
  if (n == "sp_help_job") {
    ProcArgs a(n, {"@job_id", "@job_name", "@job_aspect", "@job_type", "@owner_login_name", "@subsystem",
                   "@category_name", "@enabled", "@execution_status", "@date_comparator", "@date_created",
                   "@date_last_modified", "@description"},
               views);
    std::string where = " WHERE 1 = 1";
    std::vector<Value> params;
    if (a.Has("@job_id") || a.Has("@job_name")) {
      params.push_back(Value::Text(FindJob(a.Get("@job_id"), a.Get("@job_name")).first));
      where += " AND j.job_id = ?1";
    }
    QueryResult r = Query(
        "SELECT j.job_id, j.originating_server_id AS originating_server, j.name, j.enabled, j.description, "
        "j.start_step_id, 'Database Maintenance' AS category, j.owner_sid AS owner, j.notify_level_eventlog, "
        "j.notify_level_email, j.notify_level_netsend, j.notify_level_page, j.delete_level, j.date_created, "
        "j.date_modified, j.version_number, IFNULL(s.last_run_date, 0) AS last_run_date, "
        "IFNULL(s.last_run_time, 0) AS last_run_time, IFNULL(s.last_run_outcome, 5) AS last_run_outcome, "
        "(SELECT COUNT(*) FROM " + m + ".sysjobservers x WHERE x.job_id = j.job_id) AS has_target, "
        "(SELECT COUNT(*) FROM " + m + ".sysjobsteps x WHERE x.job_id = j.job_id) AS has_step, "
        "(SELECT COUNT(*) FROM " + m + ".sysjobschedules x WHERE x.job_id = j.job_id) AS has_schedule, "
        "4 AS current_execution_status, 0 AS current_execution_step "
        "FROM " + m + ".sysjobs j LEFT JOIN " + m + ".sysjobservers s ON s.job_id = j.job_id" + where +
        " ORDER BY j.name", params, nullptr, nullptr);
    // The next run over the job's enabled schedules.
    std::vector<ColumnInfo> columns = r.columns;
    columns.push_back(IntColumn("next_run_date"));
    columns.push_back(IntColumn("next_run_time"));
    agent::LocalSeconds now = agent::SystemClock().Now();
    for (auto& row : r.rows) {
      std::optional<agent::LocalSeconds> next;
      for (const agent::AgentSchedule& s : JobSchedules(ValueToText(row[0]))) {
        auto t = agent::NextRunTime(s, now);
        if (t && (!next || *t < *next)) next = t;
      }
      row.push_back(Value::Int(next ? agent::DatePart(*next) : 0));
      row.push_back(Value::Int(next ? agent::TimePart(*next) : 0));
    }
    r.columns = columns;
    SendResult(r, f);
    return;
  }
  if (n == "sp_help_jobstep") {
    ProcArgs a(n, {"@job_id", "@job_name", "@step_id", "@step_name", "@suffix"}, views);
    std::string id = FindJob(a.Get("@job_id"), a.Get("@job_name")).first;
    std::vector<Value> params = {Value::Text(id)};
    std::string where = " WHERE job_id = ?1";
    if (a.Has("@step_id")) {
      where += " AND step_id = ?2";
      params.push_back(Value::Int(a.Int("@step_id", 0)));
    }
    SendResult(Query("SELECT step_id, step_name, subsystem, command, flags, cmdexec_success_code, on_success_action, "
                     "on_success_step_id, on_fail_action, on_fail_step_id, server, database_name, database_user_name, "
                     "retry_attempts, retry_interval, os_run_priority, output_file_name, last_run_outcome, "
                     "last_run_duration, last_run_retries, last_run_date, last_run_time, proxy_id FROM " + m +
                     ".sysjobsteps" + where + " ORDER BY step_id", params, nullptr, nullptr),
               f);
    return;
  }
  if (n == "sp_help_jobschedule") {
    ProcArgs a(n, {"@job_id", "@job_name", "@schedule_name", "@schedule_id", "@include_description"}, views);
    std::string id = FindJob(a.Get("@job_id"), a.Get("@job_name")).first;
    std::vector<Value> params = {Value::Text(id)};
    std::string where = " WHERE js.job_id = ?1";
    if (a.Has("@schedule_name")) {
      where += " AND s.name = ?2";
      params.push_back(Value::Text(a.Text("@schedule_name")));
    }
    QueryResult r = Query(
        "SELECT s.schedule_id, s.name AS schedule_name, s.enabled, s.freq_type, s.freq_interval, s.freq_subday_type, "
        "s.freq_subday_interval, s.freq_relative_interval, s.freq_recurrence_factor, s.active_start_date, "
        "s.active_end_date, s.active_start_time, s.active_end_time, s.date_created, "
        "'' AS schedule_description, js.next_run_date, js.next_run_time, s.schedule_uid, "
        "(SELECT COUNT(*) FROM " + m + ".sysjobschedules x WHERE x.schedule_id = s.schedule_id) AS job_count FROM " + m +
        ".sysjobschedules js JOIN " + m + ".sysschedules s ON s.schedule_id = js.schedule_id" + where +
        " ORDER BY s.schedule_id", params, nullptr, nullptr);
    agent::LocalSeconds now = agent::SystemClock().Now();
    for (auto& row : r.rows) {
      auto next = agent::NextRunTime(ScheduleOfRow(row, 2), now);
      row[15] = Value::Int(next ? agent::DatePart(*next) : 0);
      row[16] = Value::Int(next ? agent::TimePart(*next) : 0);
    }
    SendResult(r, f);
    return;
  }
  // sp_help_jobhistory: the step and job rows, newest first.
  ProcArgs a(n, {"@job_id", "@job_name", "@step_id", "@sql_message_id", "@sql_severity", "@start_run_date",
                 "@end_run_date", "@start_run_time", "@end_run_time", "@minimum_run_duration", "@run_status",
                 "@minimum_retries", "@oldest_first", "@server", "@mode"},
             views);
  std::vector<Value> params;
  std::string where = " WHERE 1 = 1";
  if (a.Has("@job_id") || a.Has("@job_name")) {
    params.push_back(Value::Text(FindJob(a.Get("@job_id"), a.Get("@job_name")).first));
    where += " AND h.job_id = ?1";
  }
  SendResult(Query("SELECT h.instance_id, h.job_id, j.name AS job_name, h.step_id, h.step_name, h.sql_message_id, "
                   "h.sql_severity, h.message, h.run_status, h.run_date, h.run_time, h.run_duration, "
                   "h.retries_attempted, h.server FROM " + m + ".sysjobhistory h LEFT JOIN " + m +
                   ".sysjobs j ON j.job_id = h.job_id" + where +
                   (a.Int("@oldest_first", 0) ? " ORDER BY h.instance_id" : " ORDER BY h.instance_id DESC"),
                   params, nullptr, nullptr),
             f);
}

// A schedule from the integers of a sysschedules row, starting at column `first` (enabled).
agent::AgentSchedule SessionImpl::ScheduleOfRow(const std::vector<Value>& row, size_t first) {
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

std::vector<agent::AgentSchedule> SessionImpl::JobSchedules(const std::string& job_id) {
  std::string m = MsdbSchema();
  QueryResult r = Query("SELECT s.enabled, s.freq_type, s.freq_interval, s.freq_subday_type, s.freq_subday_interval, "
                        "s.freq_relative_interval, s.freq_recurrence_factor, s.active_start_date, s.active_end_date, "
                        "s.active_start_time, s.active_end_time FROM " + m + ".sysjobschedules js JOIN " + m +
                        ".sysschedules s ON s.schedule_id = js.schedule_id WHERE js.job_id = ?1",
                        {Value::Text(job_id)}, nullptr, nullptr);
  std::vector<agent::AgentSchedule> out;
  for (const auto& row : r.rows) out.push_back(ScheduleOfRow(row, 0));
  return out;
}

}  // namespace standin::sql
