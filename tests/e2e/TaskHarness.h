#pragma once
// What the console's windows would see of its tasks, for tests: every progress window the
// tasks open records its rows, and a UI queue that the test drains stands in for the
// console's event loop. Install one per test; it uninstalls itself.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "jobs/model/BaseInfo.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/UiThread.h"

namespace e2e {

// One progress window: its title, its rows with their last state and detail, and whether
// EndTask was called.
struct TRecordedWindow {
  struct Row {
    std::string Description;
    jobs::TProgressState State = jobs::psPending;
    std::string Detail;
  };
  std::string Title;
  std::vector<Row> Rows;
  int Ended = 0;

  std::vector<jobs::TProgressState> States() const;
};

class TTaskHarness {
 public:
  TTaskHarness();
  ~TTaskHarness();
  TTaskHarness(const TTaskHarness&) = delete;
  TTaskHarness& operator=(const TTaskHarness&) = delete;

  // The window of Task (made by its first Execute); nullptr when it has none.
  const TRecordedWindow* Window(const jobs::TBaseInfo& Task) const;
  // Drains the UI queue until Task's worker has ended and its end handler ran.
  bool WaitFor(const jobs::TBaseInfo& Task, std::chrono::seconds Limit = std::chrono::seconds(120));
  jobs::TUiQueue& Queue() { return *FQueue; }

 private:
  struct TEntry {
    const jobs::TBaseInfo* Task;
    std::shared_ptr<TRecordedWindow> Window;
  };
  std::shared_ptr<jobs::TUiQueue> FQueue;
  std::shared_ptr<std::vector<TEntry>> FWindows;
};

// A sysadmin SQL login to a stand-in on loopback Port, statements without limit.
jobs::TConnectionProperties StandinLogin(int Port, const std::string& Password);

}  // namespace e2e
