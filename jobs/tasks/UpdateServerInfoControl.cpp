#include "jobs/tasks/UpdateServerInfoControl.h"

#include <stdexcept>

#include "jobs/tasks/TaskSteps.h"
#include "jobs/tasks/TaskTexts.h"

namespace jobs {

void TUpdateServerInfoControl::Execute() {
  if (!FServers) throw std::logic_error(std::string(texts::kNoServer));
  WaitForWorker();
  TBaseInfo::Execute();
  if (TInProgressForm* form = ProgressForm()) {
    form->BeginTask("", std::string(texts::kTitleHistoryReload), false);
    for (int i = 0; i < FServers->Count(); ++i)
      form->AddStep(std::string(texts::kRowUpdatingPrefix) + FServers->Items(i)->GetDisplayName());
    form->ShowWindow();
  }
  StartWorker(
      [this] {
        TUpdateServerInfoThread worker(*this);
        worker.SetOnProgress(ProgressHandler());
        worker.Execute();
      },
      [this] { ThreadTerminate(); });
}

void TUpdateServerInfoControl::ThreadTerminate() {
  if (TInProgressForm* form = ProgressForm()) form->EndTask();
  for (int i = 0; i < FServers->Count(); ++i) {
    TServerInfo& server = *FServers->Items(i);
    if (server.OnChange) server.OnChange(server, rkHistory);
  }
}

void TUpdateServerInfoThread::Execute() {
  TStepReporter steps(FOnProgress, this);
  for (int i = 0; i < FControl.FServers->Count(); ++i) RefreshStep(*FControl.FServers->Items(i), rkHistory, steps);
}

}  // namespace jobs
