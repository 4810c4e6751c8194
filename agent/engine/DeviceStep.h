#pragma once
// The device step: one statement that reads or writes a virtual device, run on a
// statement thread of its own connection while the calling thread serves the device
// through libtapster.so. Every engine (backup, verification, restore, file list) moves
// its data this way. The device library is loaded afresh for each run.
//
// Threads: a step runs on the engine's thread; Abort of the interface may come from any
// thread while it runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/history/DataStorage.h"
#include "jobs/util/TapsterInterface.h"
#include "platform/SharedLibrary.h"

namespace agent {

// A loaded device library with both exports found.
class TDeviceLibrary {
 public:
  // nullptr when the file cannot be loaded or lacks an export.
  static std::unique_ptr<TDeviceLibrary> Bind(const std::string& FileName);
  const jobs::TTapsterEntryPoints& EntryPoints() const { return FEntry; }

 private:
  explicit TDeviceLibrary(const std::string& FileName) : FLibrary(FileName) {}
  platform::SharedLibrary FLibrary;
  jobs::TTapsterEntryPoints FEntry;
};

struct TDeviceStep {
  std::string DeviceName;
  std::string Statement;
  bool ExecuteOnly = true;  // false: the statement returns a result set, kept in Rows
  TDeviceDataProc Data = nullptr;
};

struct TDeviceStepResult {
  std::int32_t DeviceResult = 0;
  bool StatementRan = false;
  bool StatementFailed = false;
  std::string Messages;   // the server's INFO messages of a good statement, each + CR LF
  std::string ErrorText;  // the server's error, else an exception's message; empty for a device failure
  std::vector<int> ServerErrors;  // the numbers of the server's errors behind a failed statement
  std::string DataError;  // why the data callback refused a block (the file's reason); empty when it did not
  jobs::TQueryResult Rows;  // the first result set of a statement that is not ExecuteOnly

  bool Succeeded() const { return DeviceResult == 0 && !StatementFailed && ErrorText.empty(); }
};

// The lines a failed step adds to its item: the server's error or the device's text,
// then the file's own reason when the data callback gave one; ends with a line break.
std::string StepFailureText(const TDeviceStepResult& Result);

// Runs the step with Interface.FBackupFile (set by the caller) as the data's file.
// Interface.FSQLThread is set while the step runs and cleared before it returns. When
// the statement fails before SQL Server opened the device, the device call is given up at
// once instead of waiting out the library's time-out. Never throws.
TDeviceStepResult RunDeviceStep(jobs::TTapsterInterface& Interface, const TDeviceLibrary& Library,
                                const jobs::TConnectionProperties& Connection, const TDeviceStep& Step);

}  // namespace agent
