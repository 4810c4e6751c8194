#include "agent/engine/DeviceStep.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "jobs/model/BackupTypes.h"
#include "jobs/sql/SQLExecuteThread.h"

namespace agent {

namespace {

constexpr auto kStatementWatch = std::chrono::milliseconds(20);

// Plugs the statement thread into the interface: the ready callback starts it once.
class TStatementStarter : public jobs::TSuspendedStatement {
 public:
  explicit TStatementStarter(jobs::TSQLExecuteThread& Thread) : FThread(Thread) {}
  void Resume() override {
    if (!FStarted.exchange(true)) FThread.Start();
  }
  bool Started() const { return FStarted; }

 private:
  jobs::TSQLExecuteThread& FThread;
  std::atomic<bool> FStarted{false};
};

jobs::TSqlValue ToStorageValue(const jobs::SqlValue& Value) {
  switch (Value.kind) {
    case jobs::SqlValue::Kind::Null: return std::monostate{};
    case jobs::SqlValue::Kind::Int: return Value.i;
    case jobs::SqlValue::Kind::Float: return Value.f;
    case jobs::SqlValue::Kind::Text:
    case jobs::SqlValue::Kind::Binary: return Value.s;
  }
  return std::monostate{};
}

// The first result set of the query; a column's type follows its first value that is
// not NULL (integers "bigint", floating point "float", everything else text).
jobs::TQueryResult CopyRows(jobs::SqlQuery& Query) {
  jobs::TQueryResult rows;
  const int count = Query.FieldCount();
  if (count == 0) return rows;
  Query.First();
  for (int i = 0; i < count; ++i) rows.Columns.push_back({Query.Field(i).Name(), "", false});
  for (; !Query.Eof(); Query.Next()) {
    std::vector<jobs::TSqlValue> row;
    for (int i = 0; i < count; ++i) {
      const jobs::SqlValue& value = Query.Field(i).Value();
      std::string& type = rows.Columns[static_cast<size_t>(i)].DeclaredType;
      if (type.empty() && value.kind == jobs::SqlValue::Kind::Int) type = "bigint";
      if (type.empty() && value.kind == jobs::SqlValue::Kind::Float) type = "float";
      if (type.empty() && value.kind != jobs::SqlValue::Kind::Null) type = "nvarchar";
      row.push_back(ToStorageValue(value));
    }
    rows.Rows.push_back(std::move(row));
  }
  for (auto& column : rows.Columns)
    if (column.DeclaredType.empty()) column.DeclaredType = "nvarchar";
  return rows;
}

// Clears the interface's statement field on every way out.
struct TStatementField {
  jobs::TTapsterInterface& Interface;
  ~TStatementField() { Interface.FSQLThread = nullptr; }
};

}  // namespace

std::unique_ptr<TDeviceLibrary> TDeviceLibrary::Bind(const std::string& FileName) {
  std::unique_ptr<TDeviceLibrary> library;
  try {
    library.reset(new TDeviceLibrary(FileName));
  } catch (const platform::SharedLibraryError&) {
    return nullptr;
  }
  library->FEntry.Command = reinterpret_cast<TTapsterCommandProc>(library->FLibrary.Find(vdevice::kTapsterCommandName));
  library->FEntry.Abort = reinterpret_cast<TTapsterAbortProc>(library->FLibrary.Find(vdevice::kTapsterAbortName));
  if (!library->FEntry.Command || !library->FEntry.Abort) return nullptr;
  return library;
}

std::string StepFailureText(const TDeviceStepResult& Result) {
  std::string text = Result.ErrorText.empty() ? jobs::VirtualDeviceErrorText(Result.DeviceResult) : Result.ErrorText;
  if (!Result.DataError.empty()) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    text += Result.DataError;
  }
  return text + "\r\n";
}

TDeviceStepResult RunDeviceStep(jobs::TTapsterInterface& Interface, const TDeviceLibrary& Library,
                                const jobs::TConnectionProperties& Connection, const TDeviceStep& Step) {
  TDeviceStepResult result;
  try {
    jobs::TSQLExecuteThread thread(Connection, Step.ExecuteOnly);
    thread.Query().SetSQL(Step.Statement);
    TStatementStarter starter(thread);
    TStatementField field{Interface};
    Interface.FSQLThread = &starter;

    // A statement that failed before SQL Server opened the device (no such database, a
    // refused login) would otherwise leave the device call waiting for its time-out.
    // The watcher is woken when the device is done, so the step never waits out its pause.
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool deviceDone = false;
    std::thread watcher([&] {
      std::unique_lock<std::mutex> hold(doneLock);
      while (!doneSignal.wait_for(hold, kStatementWatch, [&] { return deviceDone; })) {
        if (starter.Started() && thread.Finished() && !thread.Succeeded()) {
          hold.unlock();
          Library.EntryPoints().Abort(Step.DeviceName.c_str());
          return;
        }
      }
    });
    Interface.FDataError.clear();
    result.DeviceResult = Interface.RunDevice(Library.EntryPoints(), Step.Data, Step.DeviceName);
    result.DataError = Interface.FDataError;
    {
      const std::lock_guard<std::mutex> hold(doneLock);
      deviceDone = true;
    }
    doneSignal.notify_one();
    watcher.join();
    // The server writes its history and ends the statement after the device closed.
    thread.WaitFor();
    if (!starter.Started()) return result;  // never resumed: the statement did not run
    result.StatementRan = true;
    if (thread.Succeeded()) {
      result.Messages = thread.Messages();
      if (!Step.ExecuteOnly) result.Rows = CopyRows(thread.Query());
    } else {
      result.StatementFailed = true;
      result.ErrorText = thread.Messages();
      result.ServerErrors = thread.ErrorNumbers();
    }
  } catch (const std::exception& error) {
    if (!result.StatementFailed) result.ErrorText = error.what();
  }
  return result;
}

}  // namespace agent
