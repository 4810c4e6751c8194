#pragma once
// TUpdateCheck: the console's update check. It reads the update information file from the
// server named by its settings, checks the signature published beside it and compares the
// latest version with the one compiled in; it downloads the listed files beside their
// originals as ".~up" files on a worker thread, checking each against its SHA-256 digest
// and the size the signed information gives, with progress reports, pause and stop; a failed or stopped run
// removes what it downloaded. Nothing downloaded is run or written over a running file:
// StartUpdater hands the verified files to arkwell-upgrader, which ends the console, swaps
// them in and starts it again.
//
// Threads: the owner (the update window) calls every member from one thread. Listener
// calls come from the worker thread while a run started by Start is going, from the
// caller's thread for CheckForUpdates and Install; a listener that touches windows queues
// them to its own thread. Errors of a run reach UpdateListener::OnFailure; CheckForUpdates
// and StartUpdater throw UpdateError.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/update/DownloadInfo.h"
#include "console/update/UpdateSettings.h"
#include "updater/UpdateList.h"

namespace console::update {

class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The status codes of progress reports.
enum class DownloadStatus { BeginDownloadData = 4, DownloadingData = 5, EndDownloadData = 6 };

class UpdateListener {
 public:
  virtual ~UpdateListener() = default;
  // The raw progress of the current transfer; the status text is its URL.
  virtual void OnProgress(long long /*soFar*/, long long /*inAll*/, DownloadStatus /*status*/,
                          const std::string& /*statusText*/) {}
  // Percentages of the current file and of the whole run, the transfer rate in bytes per
  // millisecond and the seconds left (-1 while the rate is 0).
  virtual void OnProgress2(int /*filePercent*/, int /*overallPercent*/, const std::string& /*statusText*/,
                           DownloadStatus /*status*/, double /*rate*/, double /*secondsLeft*/) {}
  virtual void OnFileBegin(const std::string& /*url*/, const std::string& /*path*/, long long /*size*/) {}
  // The file arrived complete and matches its digest (saved as path + ".~up").
  virtual void OnFileEnd(const std::string& /*url*/, const std::string& /*path*/, long long /*size*/) {}
  // A pause has taken hold: the download waits, reporting nothing, until it is resumed or
  // stopped.
  virtual void OnPaused() {}
  // Every file arrived and was verified; StartUpdater may follow.
  virtual void OnFinish() {}
  // The run ended without an update: stopped, refused or failed; what it downloaded is
  // removed. `message` says why, for the user.
  virtual void OnFailure(const std::string& /*message*/) {}
};

class TUpdateCheck {
 public:
  // `programFolder`: the folder of the console's program files (the console passes
  // platform::FolderOf(platform::OwnProgramFile())), which updates may change, and nothing
  // outside it. Removes a leftover updater copy there. The updater program comes from beside
  // it, else from the tree it lies in (platform/Companions.h).
  TUpdateCheck(std::string programFolder, UpdateListener& listener);
  // Stops a run and waits for it; removes downloads not handed to the updater.
  virtual ~TUpdateCheck();
  TUpdateCheck(const TUpdateCheck&) = delete;
  TUpdateCheck& operator=(const TUpdateCheck&) = delete;

  // Settings; REQUIRES: idle.
  void SetUpdateInfoURL(std::string url) { settings_.updateInfoUrl = std::move(url); }
  void SetPublicKey(std::string hex) { settings_.publicKey = std::move(hex); }
  void SetCurrentVersion(std::string version) { currentVersion_ = std::move(version); }
  // The updater program copied for StartUpdater; by default arkwell-upgrader in the
  // program folder.
  void SetUpdaterProgram(std::string path) { updaterProgram_ = std::move(path); }
  const std::string& UpdateInfoURL() const { return settings_.updateInfoUrl; }
  const std::string& CurrentVersion() const { return currentVersion_; }
  std::string LatestVersion() const;
  std::string Info() const;  // the details of the latest version

  // Reads and checks the update information. True when it lists files and its version is
  // greater (number by number) than the current one; `info` (when given) then gets it.
  // Throws UpdateError when it cannot be read or is not signed with the key.
  bool CheckForUpdates(TDownloadInfo* info);

  // Downloads the files of `info`, or of a fresh CheckForUpdates without one, on the
  // calling thread; the outcome goes to the listener. REQUIRES: idle.
  virtual void Install(const std::optional<TDownloadInfo>& info);
  // Install on a worker thread; does nothing unless idle.
  void Start(std::optional<TDownloadInfo> info = std::nullopt);
  // Asks a run to stop; it rolls back and reports OnFailure. Returns at once.
  void Stop();
  // Holds the download while set; a stop ends a pause.
  void SetPaused(bool paused);
  bool IsIdle() const { return !running_; }
  // Waits for a run started by Start to end. REQUIRES: not called from a listener call.
  void Wait();

  // Hands the verified downloads to the updater: copies it as "~arkwell-upgrader" into the
  // program folder, writes the list "~finished.file" beside it and starts it with
  // `programFile` (relative to the program folder) and `processId`, the process it is to
  // end. Throws UpdateError when nothing is waiting or the updater cannot be started.
  void StartUpdater(const std::string& programFile, int processId);

  // Removes the downloads of a finished run that will not be installed.
  void DiscardDownloads();

  // The folders created and files downloaded by the last run (an update list).
  // REQUIRES: idle.
  updater::UpdateList Downloads() const;

 private:
  struct PlannedFile;
  struct RunState;

  bool Plan(const TDownloadInfo& info, std::vector<PlannedFile>* files, std::string* error) const;
  bool Download(const PlannedFile& file, RunState& run, std::string* error);
  bool CreateFolders(const std::string& folder, std::string* error);
  bool OnTransfer(RunState& run, long long soFar, long long inAll);
  void Report(RunState& run, long long soFar, long long inAll, DownloadStatus status);
  void RollbackDownloads();

  std::string programFolder_;
  UpdateListener& listener_;
  UpdateSettings settings_;
  std::string currentVersion_;
  std::string updaterProgram_;

  mutable std::mutex mutex_;  // guards latestVersion_ and info_, written by a run
  std::string latestVersion_;
  std::string info_;

  // Both flags are set while idle, as a run starts both are cleared. A paused download
  // waits on pauseChanged_, which Stop and SetPaused notify after changing the flags under
  // pauseMutex_.
  std::atomic<bool> abort_{true};
  std::atomic<bool> pause_{true};
  std::mutex pauseMutex_;
  std::condition_variable pauseChanged_;
  std::atomic<bool> running_{false};
  std::thread worker_;
  updater::UpdateList downloads_;  // the worker's while a run goes, the owner's after it
};

// The name of the updater's copy in the program folder.
inline constexpr const char* kUpdaterCopyName = "~arkwell-upgrader";
inline constexpr const char* kUpdaterProgramName = "arkwell-upgrader";

// Copies `updaterProgram` as "~arkwell-upgrader" into `programFolder` and starts the copy
// with `programFile` (relative to the folder) and `processId`: it ends that process, swaps
// in what the list "~finished.file" there names and starts the program again. Throws
// UpdateError when the updater cannot be started.
void LaunchUpdater(const std::string& programFolder, const std::string& updaterProgram,
                   const std::string& programFile, int processId);

// True when an update that did not end (its updater was killed) left its list in
// `programFolder` and this process may read it and change the folder, as finishing it takes.
bool UnfinishedUpdateIn(const std::string& programFolder);
// Hands that list to the arkwell-upgrader that comes with the console (beside it, in the
// installed tree's private programs or in the build tree; LaunchUpdater), which waits for
// `processId` to end, completes the update and starts `programFile` again; the caller ends
// next. Throws UpdateError when the updater cannot be started; the list then stays.
void ResumeUnfinishedUpdate(const std::string& programFolder, const std::string& programFile, int processId);

// Compares versions number by number ("1.10" is greater than "1.9"); parts that are not
// numbers compare as text, missing parts count as 0. Negative, 0 or positive.
int CompareVersions(const std::string& a, const std::string& b);

// Bytes per millisecond, 0 when no time has passed.
double GetTransferRate(long long elapsedMs, long long bytes);
// (total / rate - elapsed) / 1000, -1 when the rate is 0.
double GetSecondsLeft(long long elapsedMs, double rate, long long total);

}  // namespace console::update
