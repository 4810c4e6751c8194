// TUpdateCheck: update information, planning, downloads and the hand-over to the updater.
#include "console/update/UpdateCheck.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "console/update/FolderVariables.h"
#include "console/update/HttpTransfer.h"
#include "console/update/Messages.h"
#include "console/update/UpdateSignature.h"
#include "platform/Companions.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Processes.h"
#include "platform/Version.h"
#include "updater/UpdateSwap.h"

namespace console::update {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A 1 MiB cap on the information file; FetchText fails on a larger body, and CheckForUpdates turns
// that failure into an UpdateError.
constexpr std::size_t kMaxInfoBytes = 1 << 20;
// A larger or unreadable signature file ends CheckForUpdates with kBadSignature.
constexpr std::size_t kMaxSignatureBytes = 1024;

// Makes the folder absolute and resolves dots and symlinks in the part that exists, so that
// ConfinedPath compares against one spelling of it. On any filesystem error it returns the folder
// unchanged.
std::string CanonicalFolder(const std::string& folder) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(fs::absolute(folder, error), error);
  return error ? folder : canonical.string();
}

// Names the update may not download to: the updater's own files and the swap suffixes.
bool IsReservedName(const std::string& path) {
  // Only the last path component is compared, so a reserved name is refused in any subfolder too.
  const std::string name = fs::path(path).filename().string();
  return name == updater::kListFileName || name == kUpdaterCopyName || name.ends_with(updater::kNewSuffix) ||
         name.ends_with(updater::kBackupSuffix);
}

bool IsNumber(const std::string& text) {
  // The cast to unsigned char keeps std::isdigit defined for bytes above 127; an empty string is
  // not a number.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Splits on every dot and keeps empty parts: "1..2" gives "1", "" and "2", and "" gives one empty
// part.
std::vector<std::string> VersionParts(const std::string& version) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t dot; (dot = version.find('.', from)) != std::string::npos; from = dot + 1)
    parts.push_back(version.substr(from, dot - from));
  parts.push_back(version.substr(from));
  return parts;
}

// Leading zeros are stripped, then the longer digit string is the greater one; strings of equal
// length compare as text. There is no integer conversion, so no length overflows. For "007"
// against "7", both become "7" and the result is 0. For "000", find_first_not_of returns npos, min
// clamps it to the size, and the string becomes empty.
int CompareNumbers(std::string a, std::string b) {
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Maps any comparison result to -1, 0 or 1.
int Sign(int value) { return (value > 0) - (value < 0); }

// The update window's text for a failed fetch of the information: the system's own text for
// a name that does not resolve, the cause for the others.
std::string FailureText(const FetchFailure& failure) {
  switch (failure.kind) {
    case FetchFailure::Kind::Unresolved: return msg::kServerUnresolved;
    case FetchFailure::Kind::Refused: return msg::kServerRefused;
    case FetchFailure::Kind::HttpStatus: return msg::kServerStatus + std::to_string(failure.httpStatus) + ".";
    case FetchFailure::Kind::TimedOut: return msg::kServerTimedOut;
    case FetchFailure::Kind::Other: break;
  }
  // Kind Other, and any kind not handled above, falls through to here.
  return msg::kInfoNotRead + failure.detail;
}

}  // namespace

// One file checked by Plan: path is the confined absolute target, and size is the signed size that
// the server's HEAD answer must match.
struct TUpdateCheck::PlannedFile {
  std::string url;
  std::string path;
  std::string sha256;
  long long size = 0;
};

// Progress state shared by every file of one run. doneBytes grows only after a file is verified,
// and lastReported lets OnTransfer skip repeated reports of the same count.
struct TUpdateCheck::RunState {
  long long totalBytes = 0;
  long long doneBytes = 0;  // of the files complete
  long long fileSize = 0;
  long long lastReported = -1;
  std::string url;
  Clock::time_point start;
};

// Trace for "1.10" against "1.9": the parts "10" and "9" are both numbers, and the longer digit
// string wins, so the result is 1. For "1.0" against "1", the missing part counts as "0", so the
// result is 0.
int CompareVersions(const std::string& a, const std::string& b) {
  const auto left = VersionParts(a);
  const auto right = VersionParts(b);
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const std::string x = i < left.size() ? left[i] : "0";
    const std::string y = i < right.size() ? right[i] : "0";
    // If either part is not a number, both compare as text: "10" against "x" gives -1, because '1'
    // sorts before 'x'.
    const int order = IsNumber(x) && IsNumber(y) ? CompareNumbers(x, y) : x.compare(y);
    if (order != 0) return Sign(order);
  }
  return 0;
}

double GetTransferRate(long long elapsedMs, long long bytes) {
  // For example, 500000 bytes in 2000 ms gives 250 bytes per millisecond.
  return elapsedMs == 0 ? 0 : static_cast<double>(bytes) / static_cast<double>(elapsedMs);
}

double GetSecondsLeft(long long elapsedMs, double rate, long long total) {
  // This estimates the whole run's time from the run total, not from what is left. With a total of
  // 1000000 bytes at 250 bytes/ms, that is 4000 ms; after 2000 ms elapsed, it gives 2 seconds.
  return rate == 0 ? -1 : (static_cast<double>(total) / rate - static_cast<double>(elapsedMs)) / 1000;
}

namespace {

// The updater that comes with the console: beside it, in the installed tree's private
// programs, or in the build tree's updater/.
std::string UpdaterProgram(const std::string& programFolder) {
  const platform::CompanionPlaces places{kUpdaterProgramName, platform::InstalledFolder::PrivatePrograms, "updater"};
  return platform::FindCompanionFromFolder(places, programFolder).Best();
}

}  // namespace

// programFolder_ is declared before updaterProgram_, so it is already canonical when
// UpdaterProgram uses it.
TUpdateCheck::TUpdateCheck(std::string programFolder, UpdateListener& listener)
    : programFolder_(CanonicalFolder(programFolder)),
      listener_(listener),
      currentVersion_(platform::ProgramVersion()),
      updaterProgram_(UpdaterProgram(programFolder_)) {
  try {
    platform::RemoveFile(programFolder_ + "/" + kUpdaterCopyName);  // left by the last update
  } catch (const platform::FileError&) {
    // A copy that cannot be removed does no harm; StartUpdater replaces it.
  }
}

// The worker is stopped and joined before the rollback, so downloads_ is no longer in use by the
// worker thread when it is emptied.
TUpdateCheck::~TUpdateCheck() {
  Stop();
  Wait();
  RollbackDownloads();
}

std::string TUpdateCheck::LatestVersion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latestVersion_;
}

std::string TUpdateCheck::Info() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_;
}

// Returns a copy without taking a lock; downloads_ belongs to the worker while a run goes.
updater::UpdateList TUpdateCheck::Downloads() const { return downloads_; }

// The key is parsed before any network access, so a bad setting fails without a fetch. The
// signature is fetched from the same URL with ".sig" appended.
bool TUpdateCheck::CheckForUpdates(TDownloadInfo* info) {
  if (info) *info = {};
  const auto key = ParsePublicKey(settings_.publicKey);
  if (!key) throw UpdateError(msg::kBadPublicKey + settings_.publicKey);
  FetchFailure failure;
  const auto text = FetchText(settings_.updateInfoUrl, kMaxInfoBytes, &failure);
  if (!text) throw UpdateError(FailureText(failure));
  const auto signature = FetchText(settings_.updateInfoUrl + ".sig", kMaxSignatureBytes, nullptr);
  if (!signature || !SignatureMatches(*text, *signature, *key)) throw UpdateError(msg::kBadSignature);
  TDownloadInfo parsed = ParseDownloadInfo(*text);
  // An information file without files leaves latestVersion_ and info_ untouched.
  if (parsed.files.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The latest version is recorded even when it turns out not to be newer, while info_ is only
    // set for a newer version.
    latestVersion_ = parsed.version;
  }
  if (CompareVersions(parsed.version, currentVersion_) <= 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    info_ = parsed.details;
  }
  if (info) *info = std::move(parsed);
  return true;
}

void TUpdateCheck::Start(std::optional<TDownloadInfo> info) {
  // A second Start while a run goes returns here, because running_ is set before the thread
  // starts.
  if (running_) return;
  // Joins the previous worker: assigning to a joinable std::thread would call std::terminate.
  Wait();
  abort_ = false;  // cleared here, so that a Stop right after Start is not lost
  pause_ = false;
  running_ = true;
  worker_ = std::thread([this, list = std::move(info)] { Install(list); });
}

void TUpdateCheck::Stop() {
  {
    // Changing the flags under pauseMutex_ means a worker between its predicate check and its wait
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(pauseMutex_);
    abort_ = true;
    pause_ = false;
  }
  pauseChanged_.notify_all();
}

void TUpdateCheck::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    // Ignored when idle or stopping, so the idle state keeps both flags set.
    if (running_ && !abort_) pause_ = paused;
  }
  pauseChanged_.notify_all();
}

void TUpdateCheck::Wait() {
  if (worker_.joinable()) worker_.join();
}

void TUpdateCheck::Install(const std::optional<TDownloadInfo>& info) {
  // A direct call clears the flags itself. From Start, running_ is already true, so a Stop issued
  // after Start stays in effect.
  if (!running_.exchange(true)) {
    abort_ = false;
    pause_ = false;
  }
  RollbackDownloads();  // an earlier run's downloads that were never installed
  std::string error;
  bool ok = true;
  TDownloadInfo list;
  try {
    if (info) {
      list = *info;
    } else if (!CheckForUpdates(&list)) {
      ok = false;
      error = msg::kNoUpdates;
    }
  } catch (const UpdateError& e) {
    ok = false;
    error = e.what();
  }
  std::vector<PlannedFile> files;
  RunState run;
  if (ok) ok = Plan(list, &files, &error);
  if (ok) {
    for (const auto& file : files) run.totalBytes += file.size;
    run.start = Clock::now();
    // abort_ is checked before each file; a stop during a file makes Download fail by itself.
    for (size_t i = 0; ok && i < files.size() && !abort_; ++i) ok = Download(files[i], run, &error);
    if (ok && abort_) {
      ok = false;
      error = msg::kStopped;
    }
  }
  if (!ok) RollbackDownloads();
  // The idle flags are restored, and running_ is cleared, before the listener is told, so IsIdle
  // is true inside OnFinish and OnFailure.
  abort_ = true;
  pause_ = true;
  running_ = false;
  if (ok) listener_.OnFinish();
  else listener_.OnFailure(error);
}

// Validates every entry, then checks every size, before any download starts. A single bad entry
// refuses the whole list.
bool TUpdateCheck::Plan(const TDownloadInfo& info, std::vector<PlannedFile>* files, std::string* error) const {
  std::set<std::string> seen;
  for (const auto& file : info.files) {
    const auto path = updater::ConfinedPath(programFolder_, ExpandFolderVariables(file.localPath));
    // A path ending in '/' names a folder, and reserved names would collide with the updater's own
    // files.
    if (!path || path->back() == '/' || IsReservedName(*path)) {
      *error = msg::kPathRefused + file.localPath;
      return false;
    }
    // Duplicates are detected on the confined path rather than on the text the information gives.
    if (!seen.insert(*path).second) {
      *error = msg::kDuplicatePath + file.localPath;
      return false;
    }
    // symlink_status does not follow links, so a symlink to a folder is not refused here; a path
    // that does not exist yet passes.
    if (std::error_code ignored; fs::is_directory(fs::symlink_status(*path, ignored))) {
      *error = msg::kFolderNamed + file.localPath;
      return false;
    }
    if (!IsSha256Text(file.sha256)) {
      *error = msg::kNoDigest + file.localPath;
      return false;
    }
    // Zero is accepted; only a negative size is refused.
    if (file.size < 0) {
      *error = msg::kNoSize + file.localPath;
      return false;
    }
    files->push_back({file.url, *path, file.sha256, file.size});
  }
  // Every size first: a file whose size cannot be had, or that the server gives otherwise
  // than the signed information, ends the run before any download.
  for (const auto& file : *files) {
    // One HEAD request per file; -1 means there was no 200 answer carrying a Content-Length.
    const long long served = GetRemoteFileSize(file.url);
    if (served < 0) {
      *error = msg::kSizeUnknown + file.url;
      return false;
    }
    if (served != file.size) {
      *error = msg::kSizeDiffers + file.url;
      return false;
    }
  }
  return true;
}

bool TUpdateCheck::CreateFolders(const std::string& folder, std::string* error) {
  std::vector<std::string> missing;
  std::error_code ignored;
  // Walks upward, collecting the folders that do not exist, and stops at the root. For /p/a/b
  // where only /p exists, it collects /p/a/b, then /p/a.
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ignored)); p = p.parent_path()) {
    missing.push_back(p.string());
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    downloads_.push_back({updater::kFolderEntry, *it + "/"});  // recorded first, so a half-made tree goes too
  // When the folder already exists, MakeDirs is not called.
  if (missing.empty()) return true;
  std::string reason;
  if (platform::MakeDirs(folder, 0755, &reason)) return true;
  *error = msg::kFolderFailed + folder + ": " + reason;
  return false;
}

bool TUpdateCheck::Download(const PlannedFile& file, RunState& run, std::string* error) {
  // The folder is made before OnFileBegin, so a folder failure ends the run without a begin report
  // for the file.
  if (!CreateFolders(platform::FolderOf(file.path), error)) return false;
  listener_.OnFileBegin(file.url, file.path, file.size);
  downloads_.push_back({updater::kFileEntry, file.path});  // recorded first, so a partial file goes too
  // The download goes to path plus kNewSuffix and never to the original file, which may be
  // running.
  const std::string partial = file.path + updater::kNewSuffix;
  run.url = file.url;
  run.fileSize = file.size;
  run.lastReported = -1;
  Sha256 digest;
  DownloadOutcome outcome;
  try {
    // Unreadable to others and not executable until it is verified.
    platform::File out = platform::File::CreateForWriting(partial, 0600);
    Report(run, 0, file.size, DownloadStatus::BeginDownloadData);
    // Passing the announced size as the limit makes a server that sends more than that fail the
    // download.
    outcome = DownloadToFile(
        file.url, out, file.size, [&](long long soFar, long long inAll) { return OnTransfer(run, soFar, inAll); },
        digest);
    // Sync before Close puts the bytes on disk before they are verified and later swapped in.
    out.Sync();
    out.Close();
  } catch (const platform::FileError& e) {
    *error = msg::kDownloadFailed + file.url + ": " + e.what();
    return false;
  }
  // A stop is tested before outcome.ok, so a stopped transfer reports kStopped rather than a
  // download error.
  if (outcome.aborted || abort_) {
    *error = msg::kStopped;
    return false;
  }
  if (!outcome.ok) {
    *error = msg::kDownloadFailed + file.url + ": " + outcome.error;
    return false;
  }
  // Catches a body shorter than the signed size, which DownloadToFile alone does not reject.
  if (outcome.bytes != file.size) {
    *error = msg::kSizeMismatch + file.url;
    return false;
  }
  if (digest.FinishHex() != file.sha256) {
    *error = msg::kDigestMismatch + file.url;
    return false;
  }
  // Verified: it takes the mode of the file it replaces, so a program stays executable.
  std::error_code ignored;
  // status follows symlinks. With no original file, the mode becomes owner read/write plus read
  // for group and others. Errors are ignored, leaving the file at 0600.
  const auto original = fs::status(file.path, ignored);
  const fs::perms mode = fs::exists(original) ? original.permissions()
                                              : fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read;
  fs::permissions(partial, mode, ignored);
  // doneBytes grows before the end report, which is why Report does not add soFar again for
  // EndDownloadData.
  run.doneBytes += file.size;
  Report(run, file.size, file.size, DownloadStatus::EndDownloadData);
  listener_.OnFileEnd(file.url, file.path, file.size);
  return true;
}

bool TUpdateCheck::OnTransfer(RunState& run, long long soFar, long long inAll) {
  if (abort_) return false;
  // The total the server gives is used when known; otherwise the signed size is used.
  if (soFar != run.lastReported) Report(run, soFar, inAll > 0 ? inAll : run.fileSize, DownloadStatus::DownloadingData);
  // The pause blocks inside the transfer callback, so the connection stays open while paused. The
  // wait predicate also covers spurious wakeups.
  if (pause_ && !abort_) {
    listener_.OnPaused();
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pauseChanged_.wait(lock, [&] { return !pause_ || abort_; });
  }
  return !abort_;
}

void TUpdateCheck::Report(RunState& run, long long soFar, long long inAll, DownloadStatus status) {
  run.lastReported = soFar;
  listener_.OnProgress(soFar, inAll, status, run.url);
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - run.start).count();
  // Example: with totalBytes 300 and doneBytes 100, 50 of 200 bytes gives overall 150, filePercent
  // 25 and overallPercent 50.
  const long long overall = run.doneBytes + (status == DownloadStatus::EndDownloadData ? 0 : soFar);
  const double rate = GetTransferRate(elapsed, overall);
  const int filePercent = inAll > 0 ? static_cast<int>(soFar * 100 / inAll) : (status == DownloadStatus::EndDownloadData ? 100 : 0);
  // An empty run reports 100 percent overall rather than dividing by zero.
  const int overallPercent = run.totalBytes > 0 ? static_cast<int>(overall * 100 / run.totalBytes) : 100;
  listener_.OnProgress2(filePercent, overallPercent, run.url, status, rate, GetSecondsLeft(elapsed, rate, run.totalBytes));
}

void TUpdateCheck::RollbackDownloads() {
  // Only what this console made goes: ".~up" files and created folders, deepest first.
  // It never made a ".~bf" copy, so it moves none back.
  updater::RemoveDownloads(downloads_);
  // Cleared so that a later rollback or StartUpdater sees nothing left from this run.
  downloads_.clear();
}

void TUpdateCheck::DiscardDownloads() {
  // Does nothing while a run goes, since the worker owns downloads_ then.
  if (IsIdle()) RollbackDownloads();
}

void TUpdateCheck::StartUpdater(const std::string& programFile, int processId) {
  // Folder entries alone do not count as an update waiting to be installed.
  const bool waiting = std::any_of(downloads_.begin(), downloads_.end(), [](const auto& e) { return e.IsFile(); });
  if (!IsIdle() || !waiting) throw UpdateError(msg::kNothingToInstall);
  const std::string listFile = programFolder_ + "/" + updater::kListFileName;
  try {
    updater::SaveUpdateList(listFile, downloads_);
    LaunchUpdater(programFolder_, updaterProgram_, programFile, processId);
  } catch (const std::runtime_error&) {
    try {
      platform::RemoveFile(listFile);  // no updater runs it; the downloads stay ours to remove
    } catch (const platform::FileError&) {
    }
    throw;
  }
  // Cleared only after a successful launch, so the destructor does not delete files the updater is
  // about to swap in.
  downloads_.clear();  // the updater's now
}

void LaunchUpdater(const std::string& programFolder, const std::string& updaterProgram,
                   const std::string& programFile, int processId) {
  const std::string copy = programFolder + "/" + kUpdaterCopyName;
  try {
    const auto program = platform::ReadWholeFile(updaterProgram);
    // An unreadable updater program fails here, before the old copy is touched.
    if (!program) throw UpdateError(msg::kUpdaterFailed + updaterProgram);
    // The old copy is removed first, so WriteFileAtomically creates the new copy with mode 0755
    // instead of keeping the old file's mode.
    platform::RemoveFile(copy);  // a copy left by a killed run keeps no other mode
    platform::WriteFileAtomically(copy, *program, 0755);
    platform::StartDetached(copy, {programFile, std::to_string(processId)}, programFolder);
  } catch (const UpdateError&) {
    throw;
  } catch (const std::runtime_error& e) {
    // Other runtime errors from reading, writing or starting the copy are wrapped with the
    // kUpdaterFailed prefix.
    throw UpdateError(std::string(msg::kUpdaterFailed) + e.what());
  }
}

bool UnfinishedUpdateIn(const std::string& programFolder) {
  const std::string listFile = programFolder + "/" + updater::kListFileName;
  // access checks against the real user ids. Both tests must pass: the list must be readable, and
  // the folder must be writable and searchable for the swap.
  return ::access(listFile.c_str(), R_OK) == 0 && ::access(programFolder.c_str(), W_OK | X_OK) == 0;
}

void ResumeUnfinishedUpdate(const std::string& programFolder, const std::string& programFile, int processId) {
  // Finds the updater from the folder each time, with no TUpdateCheck involved.
  LaunchUpdater(programFolder, UpdaterProgram(programFolder), programFile, processId);
}

}  // namespace console::update
