#include "jobs/tasks/SQLAgentControl.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/tasks/TaskTexts.h"
#include "platform/Text.h"

namespace jobs {

namespace {

using platform::UpperText;

std::string StillStartingText(std::chrono::milliseconds Waited) {
  std::string text(texts::kAgentStillStarting);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Waited).count();
  return text.replace(text.find("%d"), 2, std::to_string(seconds));
}

}  // namespace

TSQLAgentControl::~TSQLAgentControl() {
  WaitForWorker();
  if (FServer) FServer->FAgentStarting = false;
}

void TSQLAgentControl::Execute() {
  if (!FServer) throw std::logic_error(std::string(texts::kNoServer));
  WaitForWorker();
  TBaseInfo::Execute();
  if (TInProgressForm* form = ProgressForm()) {
    form->BeginTask(FServer->GetDisplayName(), std::string(texts::kTitleAgentStart), false);
    form->AddStep(std::string(texts::kRowStartAgent));
    form->AddStep(std::string(texts::kRowUpdatingServer));
    form->ShowWindow();
  }
  FServer->FAgentStarting = true;
  StartWorker(
      [this] {
        TSQLAgentThread worker(*this);
        worker.SetOnProgress(ProgressHandler());
        worker.Execute();
      },
      [this] { ThreadTerminate(); });
}

void TSQLAgentControl::ThreadTerminate() {
  if (TInProgressForm* form = ProgressForm()) form->EndTask();
  if (FServer->OnChange) FServer->OnChange(*FServer, rkJobs);
}

void TSQLAgentThread::Execute() {
  TServerInfo& server = *FControl.FServer;
  TStepReporter steps(FOnProgress, this);
  steps.Begin();
  try {
    TWorkerConnection sql(server.ConnectionProperties(), server.ConnectionProperties().ExecutionTimeOut);
    RunSQLTemplate(sql.Query, "StartSQLAgent", false);
    std::string state;
    for (int polls = 0;; ++polls) {
      if (polls == FControl.FMaxPolls) throw std::runtime_error(StillStartingText(FControl.FPollInterval * polls));
      std::this_thread::sleep_for(FControl.FPollInterval);
      RunSQLTemplate(sql.Query, "SQLAgentState", true);
      state = sql.Query.Field(0).AsString();
      if (UpperText(state).find(texts::kAgentStarting) == std::string::npos) break;
    }
    {
      std::lock_guard lock(server.DataLock());
      server.FServerProperties.SQLAgentState = state;
    }
    steps.Succeed();
  } catch (const std::exception& error) {
    steps.Fail(error.what());
  }
  RefreshStep(server, rkJobs, steps);
}

}  // namespace jobs
