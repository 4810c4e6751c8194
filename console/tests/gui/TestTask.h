#pragma once
// A task for the window tests: its worker reports the steps it is given, in order, then
// waits (when held) until the test lets it end; its end handler runs on the UI thread and
// ends the progress window's run, as every task of the console does.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/model/BaseInfo.h"

namespace console::gui::testing {

struct TReportStep {
  int Step;
  jobs::TProgressState State;
  std::string Text;
};

class TTestTask : public jobs::TBaseInfo {
 public:
  TTestTask(std::string Server, std::string Name, std::vector<std::string> Steps, std::vector<TReportStep> Reports)
      : FServer(std::move(Server)), FName(std::move(Name)), FSteps(std::move(Steps)), FReports(std::move(Reports)) {}
  ~TTestTask() override;

  void Execute() override;
  // Lets the worker end after its reports.
  void Release();
  int Runs() const { return FRuns; }
  bool HoldWorker = false;  // the worker waits for Release before it ends

 private:
  void Work();
  std::string FServer, FName;
  std::vector<std::string> FSteps;
  std::vector<TReportStep> FReports;
  std::mutex FLock;
  std::condition_variable FReleased;
  bool FRelease = false;
  int FRuns = 0;
};

}  // namespace console::gui::testing
