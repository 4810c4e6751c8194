#include "standin/agent/AgentScheduler.h"

#include <algorithm>
#include <strings.h>

#include "standin/agent/Messages.h"

namespace standin::agent {
namespace {

std::string NormalizeId(const std::string& id) {
  std::string out;
  for (char c : id)
    if (c != '{' && c != '}') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

int Duration(LocalSeconds seconds) {
  if (seconds < 0) seconds = 0;
  return static_cast<int>(seconds / 3600 * 10000 + seconds / 60 % 60 * 100 + seconds % 60);
}

// sysjobhistory.message holds 4096 characters; cut there, never inside a character.
std::string FitHistoryMessage(std::string text) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++characters > 4096) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// Collects what a step's batch reports; only messages matter to the history.
class StepSink : public sql::ResultSink {
 public:
  std::vector<sql::ServerMessage> messages;
  void BeginResultSet(const std::vector<sql::ColumnInfo>&) override {}
  void Row(const std::vector<sql::Value>&) override {}
  void EndResultSet() override {}
  void Message(const sql::ServerMessage& m) override { messages.push_back(m); }
  void Done(const sql::DoneInfo&) override {}
  void ReturnStatus(int32_t) override {}
  void OutputParameter(const std::string&, const sql::ColumnInfo&, const sql::Value&) override {}
  void DatabaseChanged(const std::string&, const std::string&) override {}
  void TransactionChanged(bool, bool) override {}
};

bool ClockSchedule(int freq_type) {
  return freq_type == kOnce || freq_type == kDaily || freq_type == kWeekly || freq_type == kMonthly ||
         freq_type == kMonthlyRelative;
}

// The scheduler and job a job thread runs for: a step that stops the agent must not wait
// for its own job to end.
thread_local const AgentScheduler* job_thread_scheduler = nullptr;
thread_local std::string job_thread_job;

}  // namespace

struct AgentScheduler::Run {
  std::mutex mutex;
  sql::Session* session = nullptr;  // the running step's, while it runs
  bool stop = false;                // guarded by AgentScheduler::mutex_ and this mutex
  std::string stopped_by;
  std::string invoked_by;
  StepProgress progress;  // guarded by this mutex
  std::thread thread;
};

struct AgentScheduler::StepResult {
  int status = kRunFailed;
  std::string message;
  int message_id = 0;
  int severity = 0;
};

AgentScheduler::AgentScheduler(JobStore& store, SessionFactory sessions, const AgentClock& clock)
    : store_(store), sessions_(std::move(sessions)), clock_(clock) {}

AgentScheduler::~AgentScheduler() {
  StopAll("");
  WaitForJobs();
  ReapFinished();
}

void AgentScheduler::ReloadIfChanged() {
  // One load at a time: a caller that finds a load going waits for it, rather than
  // going on with the jobs from before the change it was told of.
  std::lock_guard reloading(reload_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (!dirty_) return;
    dirty_ = false;
  }
  std::vector<AgentJob> jobs = store_.LoadJobs();  // outside the lock: the store may be slow
  for (auto& job : jobs) job.job_id = NormalizeId(job.job_id);
  LocalSeconds now = clock_.Now();
  std::vector<std::string> gone;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : running_) {
      const std::string& id = entry.first;
      if (std::none_of(jobs.begin(), jobs.end(), [&](const AgentJob& j) { return j.job_id == id; })) gone.push_back(id);
    }
  }
  for (const auto& id : gone) StopJob(id, "");  // a deleted job does not go on running
  std::lock_guard lock(mutex_);
  jobs_ = std::move(jobs);
  loaded_ = true;
  next_runs_.clear();
  for (const auto& job : jobs_) {
    for (const auto& s : job.schedules) {
      auto key = std::make_pair(job.job_id, s.schedule_id);
      LocalSeconds from = now;
      if (auto it = last_fired_.find(key); it != last_fired_.end()) from = std::max(from, it->second + 1);
      next_runs_[key] = NextRunTime(s.schedule, from);
    }
  }
}

void AgentScheduler::JobsChanged() {
  std::lock_guard lock(mutex_);
  dirty_ = true;
}

const AgentJob* AgentScheduler::FindJob(const std::string& normalized_id) const {
  for (const auto& job : jobs_)
    if (job.job_id == normalized_id) return &job;
  return nullptr;
}

void AgentScheduler::Launch(const AgentJob& job, std::string invoked_by) {
  auto run = std::make_shared<Run>();
  run->invoked_by = invoked_by;
  running_[job.job_id] = run;
  run->thread = std::thread(&AgentScheduler::RunJob, this, job, std::move(invoked_by), run);
}

void AgentScheduler::OnAgentStart() {
  JobsChanged();
  ReloadIfChanged();
  std::lock_guard lock(mutex_);
  for (const auto& job : jobs_) {
    if (!job.enabled || running_.count(job.job_id)) continue;
    for (const auto& s : job.schedules) {
      if (s.schedule.enabled && s.schedule.freq_type == kAgentStart) {
        Launch(job, messages::Fill(messages::kBySchedule, {std::to_string(s.schedule_id), s.name}));
        break;
      }
    }
  }
}

void AgentScheduler::SetIdle(bool idle) {
  ReloadIfChanged();
  std::lock_guard lock(mutex_);
  bool became_idle = idle && !idle_;
  idle_ = idle;
  if (!became_idle) return;
  for (const auto& job : jobs_) {
    if (!job.enabled || running_.count(job.job_id)) continue;
    for (const auto& s : job.schedules) {
      if (s.schedule.enabled && s.schedule.freq_type == kIdle) {
        Launch(job, messages::Fill(messages::kBySchedule, {std::to_string(s.schedule_id), s.name}));
        break;
      }
    }
  }
}

void AgentScheduler::Tick() {
  ReapFinished();
  ReloadIfChanged();
  LocalSeconds now = clock_.Now();
  std::lock_guard lock(mutex_);
  for (const auto& job : jobs_) {
    for (const auto& s : job.schedules) {
      if (!ClockSchedule(s.schedule.freq_type)) continue;
      auto key = std::make_pair(job.job_id, s.schedule_id);
      auto& next = next_runs_[key];
      if (!next || *next > now) continue;
      // A run still going when its next time comes skips that time, as the agent does.
      if (job.enabled && !running_.count(job.job_id))
        Launch(job, messages::Fill(messages::kBySchedule, {std::to_string(s.schedule_id), s.name}));
      last_fired_[key] = now;
      next = NextRunTime(s.schedule, now + 1);
    }
  }
  changed_.notify_all();
}

AgentScheduler::StartResult AgentScheduler::StartJob(const std::string& job_id, const std::string& user,
                                                     std::string* running_by, int start_step_id) {
  ReloadIfChanged();
  std::string id = NormalizeId(job_id);
  std::lock_guard lock(mutex_);
  const AgentJob* job = FindJob(id);
  if (job == nullptr) return StartResult::NoSuchJob;
  if (auto it = running_.find(id); it != running_.end()) {
    if (running_by) *running_by = it->second->invoked_by;
    return StartResult::AlreadyRunning;
  }
  AgentJob run = *job;
  if (start_step_id != 0) run.start_step_id = start_step_id;
  Launch(run, messages::Fill(messages::kByUser, {user}));
  return StartResult::Started;
}

AgentScheduler::StopResult AgentScheduler::StopJob(const std::string& job_id, const std::string& user) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(NormalizeId(job_id));
  if (it == running_.end()) return StopResult::NotRunning;
  Run& run = *it->second;
  std::lock_guard run_lock(run.mutex);
  if (!run.stop) run.stopped_by = user;
  run.stop = true;
  if (run.session) run.session->Cancel();
  changed_.notify_all();
  return StopResult::StopRequested;
}

void AgentScheduler::StopAll(const std::string& user) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, run] : running_) ids.push_back(id);
  }
  for (const auto& id : ids) StopJob(id, user);
}

std::optional<AgentScheduler::StepProgress> AgentScheduler::CurrentStep(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  auto it = running_.find(NormalizeId(job_id));
  if (it == running_.end()) return std::nullopt;
  std::lock_guard run_lock(it->second->mutex);
  return it->second->progress;
}

bool AgentScheduler::IsRunning(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  return running_.count(NormalizeId(job_id)) != 0;
}

void AgentScheduler::WaitForJobs() {
  std::string own = job_thread_scheduler == this ? job_thread_job : std::string();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_.empty() || (running_.size() == 1 && running_.count(own)); });
}

void AgentScheduler::ReapFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(finished_);
  }
  for (auto& t : done) t.join();
}

std::optional<LocalSeconds> AgentScheduler::NextRun(const std::string& job_id) const {
  std::string id = NormalizeId(job_id);
  std::lock_guard lock(mutex_);
  std::optional<LocalSeconds> earliest;
  for (const auto& [key, next] : next_runs_)
    if (key.first == id && next && (!earliest || *next < *earliest)) earliest = next;
  return earliest;
}

std::optional<LocalSeconds> AgentScheduler::LastFired(const std::string& job_id, int schedule_id) const {
  std::lock_guard lock(mutex_);
  auto it = last_fired_.find({NormalizeId(job_id), schedule_id});
  if (it == last_fired_.end()) return std::nullopt;
  return it->second;
}

bool AgentScheduler::StopRequested(Run& run) {
  std::lock_guard lock(run.mutex);
  return run.stop;
}

bool AgentScheduler::WaitUntil(LocalSeconds due, Run& run) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return run.stop || clock_.Now() >= due; });
  return !run.stop;
}

AgentScheduler::StepResult AgentScheduler::RunStep(const AgentJob& job, const JobStep& step, Run& run) {
  StepResult result;
  std::string head = messages::Fill(messages::kStepExecutedAs, {job.owner}) + " ";
  if (::strcasecmp(step.subsystem.c_str(), "TSQL") != 0) {
    result.message = head + messages::Fill(messages::kUnsupportedSubsystem, {step.subsystem}) + "  " + messages::kStepFailed;
    return result;
  }
  std::string error;
  std::unique_ptr<sql::Session> session = sessions_(job.owner, step.database_name, &error);
  if (!session) {
    result.message = head + (error.empty() ? messages::kNoSession : error) + "  " + messages::kStepFailed;
    return result;
  }
  {
    std::lock_guard lock(run.mutex);
    run.session = session.get();
    if (run.stop) session->Cancel();
  }
  StepSink sink;
  session->ExecuteBatch(step.command, sink);
  bool stopped;
  {
    std::lock_guard lock(run.mutex);
    run.session = nullptr;
    stopped = run.stop;
  }
  // A stop the batch never acted on (its last statement had begun and ran to its end) came
  // too late: the step is recorded as what it did.
  const bool cut_short = session->BatchCutShort();
  std::string text;
  bool failed = false;
  for (const auto& m : sink.messages) {
    if (!text.empty()) text += "  ";
    bool is_error = m.severity >= 11;
    text += m.text + messages::Fill(is_error ? messages::kErrorSuffix : messages::kInfoSuffix, {std::to_string(m.number)});
    if (is_error) {
      failed = true;
      result.message_id = m.number;
      result.severity = m.severity;
    }
  }
  if (!text.empty()) text += ".  ";
  if (stopped && (cut_short || failed)) {
    result.status = kRunCanceled;
    result.message = head + text + messages::kStepCanceled;
  } else {
    result.status = failed ? kRunFailed : kRunSucceeded;
    result.message = head + text + (failed ? messages::kStepFailed : messages::kStepSucceeded);
    if (stopped) result.message += std::string("  ") + messages::kStopTooLate;
  }
  return result;
}

void AgentScheduler::RunJob(AgentJob job, std::string invoked_by, std::shared_ptr<Run> run) {
  job_thread_scheduler = this;
  job_thread_job = job.job_id;
  LocalSeconds job_start = clock_.Now();
  int step_id = job.start_step_id;
  const JobStep* last_step = nullptr;
  int outcome = kRunFailed;
  auto record = [&](const JobStep& step, const StepResult& r, LocalSeconds started, int retries) {
    HistoryRecord h;
    h.job_id = job.job_id;
    h.step_id = step.step_id;
    h.step_name = step.step_name;
    h.sql_message_id = r.message_id;
    h.sql_severity = r.severity;
    h.message = FitHistoryMessage(r.message);
    h.run_status = r.status;
    h.run_date = DatePart(started);
    h.run_time = TimePart(started);
    h.run_duration = Duration(clock_.Now() - started);
    h.retries_attempted = retries;
    store_.RecordHistory(h);
  };
  std::string missing_step;
  while (true) {
    auto it = std::find_if(job.steps.begin(), job.steps.end(), [&](const JobStep& s) { return s.step_id == step_id; });
    if (it == job.steps.end()) {
      missing_step = messages::Fill(messages::kMissingStep, {std::to_string(step_id)});
      outcome = kRunFailed;
      break;
    }
    const JobStep& step = *it;
    last_step = &step;
    {
      std::lock_guard lock(run->mutex);
      run->progress = {step.step_id, step.step_name, 0};
    }
    StepResult r;
    int retries = 0;
    while (true) {
      LocalSeconds started = clock_.Now();
      r = RunStep(job, step, *run);
      if (r.status == kRunFailed && retries < step.retry_attempts) {
        StepResult retry = r;
        retry.status = kRunRetry;
        record(step, retry, started, retries);
        ++retries;
        {
          std::lock_guard lock(run->mutex);
          run->progress.retry_attempt = retries;
        }
        if (WaitUntil(clock_.Now() + static_cast<LocalSeconds>(step.retry_interval) * 60, *run)) continue;
        r.status = kRunCanceled;
        r.message = messages::Fill(messages::kStepExecutedAs, {job.owner}) + " " + messages::kStepCanceled;
      }
      record(step, r, started, retries);
      break;
    }
    if (r.status == kRunCanceled) {
      outcome = kRunCanceled;
      break;
    }
    bool succeeded = r.status == kRunSucceeded;
    int action = succeeded ? step.on_success_action : step.on_fail_action;
    if (action == kQuitWithSuccess || action == kQuitWithFailure) {
      outcome = action == kQuitWithSuccess ? kRunSucceeded : kRunFailed;
      break;
    }
    const JobStep* next = nullptr;
    if (action != kGoToStep)
      for (const auto& s : job.steps)
        if (s.step_id > step.step_id && (!next || s.step_id < next->step_id)) next = &s;
    // After the last step the job ends as its last step did.
    if (action != kGoToStep && !next) {
      outcome = succeeded ? kRunSucceeded : kRunFailed;
      break;
    }
    // A stop that came too late for this step still keeps the next from starting.
    if (StopRequested(*run)) {
      outcome = kRunCanceled;
      break;
    }
    step_id = action == kGoToStep ? (succeeded ? step.on_success_step_id : step.on_fail_step_id) : next->step_id;
  }

  std::string stopped_by;
  {
    std::lock_guard lock(run->mutex);
    stopped_by = run->stopped_by;
  }
  HistoryRecord h;
  h.job_id = job.job_id;
  h.step_id = 0;
  h.step_name = messages::kJobOutcomeStepName;
  h.run_status = outcome;
  h.message = outcome == kRunSucceeded ? messages::kJobSucceeded
              : outcome == kRunCanceled ? messages::Fill(messages::kJobStopped, {stopped_by})
                                        : messages::kJobFailed;
  h.message += messages::Fill(messages::kJobInvokedBy, {invoked_by});
  if (last_step) h.message += messages::Fill(messages::kLastStep, {std::to_string(last_step->step_id), last_step->step_name});
  if (!missing_step.empty()) h.message += "  " + missing_step;
  h.run_date = DatePart(job_start);
  h.run_time = TimePart(job_start);
  h.run_duration = Duration(clock_.Now() - job_start);
  store_.RecordHistory(h);

  std::lock_guard lock(mutex_);
  finished_.push_back(std::move(run->thread));
  running_.erase(job.job_id);
  changed_.notify_all();
}

}  // namespace standin::agent
