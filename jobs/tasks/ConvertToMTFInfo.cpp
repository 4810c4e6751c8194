/*
 * Converts each listed ".akb" source into a native backup file. Execute shows one row per file and
 * starts a worker running TConvertToMTFThread, which names each output, checks it and calls
 * ConvertFile. ConvertFile opens the source, checks its data and stream header, and copies the
 * plain bytes into a temporary file beside the output. It then syncs that file and renames it into
 * place; a failure or stop removes the temporary file instead. TCopyFigures throttles the figures
 * fed from the copy loop.
 */
#include "jobs/tasks/ConvertToMTFInfo.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "codec/AKBFile.h"
#include "codec/BackupStreamHeader.h"
#include "jobs/tasks/TaskTexts.h"
#include "jobs/util/ProgressMeter.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Files.h"

namespace jobs {
namespace {

// Bytes asked of each Read; Stopped and Copied are both consulted once per block, so a stop is
// seen within one block.
constexpr std::size_t kConvertBlockSize = 40960;
// Less the user's umask, as any file they write: a server that runs as another account
// reads it for RESTORE ... FROM DISK when the umask lets it. A private umask keeps it private.
constexpr unsigned kNativeFileMode = 0666;

// Text after the last '/', or the whole path when there is none: "/a/db.akb" gives "db.akb".
std::string FileNamePart(const std::string& Path) {
  const std::size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

std::string OutputExistsText(const std::string& Output) {
  std::string text(texts::kOutputExists);
  return text.replace(text.find("%s"), 2, Output);
}

void RemoveQuietly(const std::string& Path) {
  try {
    platform::RemoveFile(Path);
  } catch (const platform::FileError&) {
    // the conversion's own error is the one worth reporting
  }
}

// Copies the plain data of Backup into Out; a short write is a failure, a stop ends it.
void CopyPlainData(codec::TAKBFile& Backup, platform::File& Out, const std::string& Output,
                   const std::function<bool()>& Stopped, const TCopiedEvent& Copied) {
  std::vector<char> block(kConvertBlockSize);
  std::int64_t done = 0;
  // Ends when Read returns 0 or less; Stopped is asked after a block is read but before it is
  // written, so a stopped block never reaches Out.
  for (std::int64_t n; (n = Backup.Read(block.data(), static_cast<std::int64_t>(block.size()))) > 0;) {
    if (Stopped && Stopped()) throw EConvertStopped();
    if (Out.Write(block.data(), static_cast<std::size_t>(n)) != static_cast<std::size_t>(n))
      throw platform::FileError(std::string(texts::kOutputShortWrite) + Output);
    done += n;
    // The total is whatever WalkedDataSize gives at this block, passed on as it stands.
    if (Copied) Copied(done, Backup.WalkedDataSize());
  }
}

// The figures of a conversion: the first block at once, then a few times a second, and
// the block that completes a known total.
class TCopyFigures {
 public:
  explicit TCopyFigures(TFiguresEvent Handler) : FHandler(std::move(Handler)) {}
  void operator()(std::int64_t DoneBytes, std::int64_t TotalBytes) {
    const auto now = std::chrono::steady_clock::now();
    // A known total that is reached forces a report even inside the interval, so a view of that
    // total ends at 100%.
    const bool whole = TotalBytes > 0 && DoneBytes >= TotalBytes;
    if (FReported && now - FLast < kFiguresInterval && !whole) return;
    FReported = true;
    FLast = now;
    // The meter takes seconds since construction and whole kilobytes: 81920 bytes at 0.5 s adds
    // (0.5, 80).
    FMeter.Add(std::chrono::duration<double>(now - FStart).count(), DoneBytes / 1024);
    FHandler(FMeter.Figures(TotalBytes / 1024));
  }

 private:
  static constexpr auto kFiguresInterval = std::chrono::milliseconds(250);
  const TFiguresEvent FHandler;
  const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  // Meaningless until the first report; FReported keeps it from being compared before then.
  std::chrono::steady_clock::time_point FLast;
  bool FReported = false;
  TProgressMeter FMeter;
};

}  // namespace

std::string ConvertOutputName(const std::string& Source, const std::string& Folder) {
  std::string name = FileNamePart(Source);
  const std::size_t dot = name.find_last_of('.');
  // Only the last extension goes: "db.full.akb" becomes "db.full"; a name without a dot is kept
  // whole.
  if (dot != std::string::npos) name.erase(dot);
  return AddTrailingBackslash(Folder) + name + std::string(texts::kNativeExtension);
}

TCopiedEvent CopyFigures(TFiguresEvent Handler) { return TCopyFigures(std::move(Handler)); }

void ConvertFile(const std::string& Source, const std::string& Output, int Encryption, const std::string& Password,
                 bool Overwrite, const TSourceOpener& OpenSource, const std::function<bool()>& Stopped,
                 const TCopiedEvent& Copied) {
  // A null from the opener, or no opener, means a local file opened by name; only then can Source
  // be the same file as Output.
  std::unique_ptr<codec::TBlockSource> bytes = OpenSource ? OpenSource(Source) : nullptr;
  // A source named like its output must survive an overwrite.
  if (!bytes && platform::SameFile(Source, Output))
    throw std::runtime_error(std::string(texts::kOutputIsSource) + Output);
  const auto opened = bytes ? std::make_unique<codec::TAKBFile>(std::move(bytes), Source, Encryption, Password)
                            : std::make_unique<codec::TAKBFile>(Source, codec::kOpenReadShared, 0, Encryption, Password);
  codec::TAKBFile& backup = *opened;
  backup.RequireWholeData();  // a cut file is no shorter native file
  codec::ReadBackupStreamHeader(backup);  // and other data no native file at all
  platform::File out =
      platform::File::CreateTemporaryBeside(Output, kNativeFileMode);
  const std::string temporary = out.Path();
  try {
    CopyPlainData(backup, out, Output, Stopped, Copied);
    out.Sync();
    out.Close();
    // Without Overwrite, a false rename means the name was taken after ConvertOne's check.
    if (Overwrite)
      platform::RenameReplacing(temporary, Output);
    else if (!platform::RenameWithoutReplacing(temporary, Output))
      throw std::runtime_error(OutputExistsText(Output));
  } catch (...) {
    // Reached by EConvertStopped too, so a stopped conversion also leaves no temporary file; the
    // error is then rethrown unchanged.
    RemoveQuietly(temporary);
    throw;
  }
  // Outside the try: the temporary file has already become Output, so a failure here removes
  // nothing.
  platform::SyncFolder(platform::FolderOf(Output));
}

TConvertToMTFInfo::TConvertToMTFInfo() { SetKeepVisible(true); }

TConvertToMTFInfo::~TConvertToMTFInfo() { WaitForWorker(); }

void TConvertToMTFInfo::Execute() {
  // An earlier run's worker must have ended before the task's state and rows are reset.
  WaitForWorker();
  TBaseInfo::Execute();
  if (TInProgressForm* form = ProgressForm()) {
    form->BeginTask("", std::string(texts::kTitleConvert), true);
    for (int i = 0; i < FFiles.Count(); ++i) form->AddStep(FileNamePart(FFiles.Items(i)->FSourceFile));
    form->ShowWindow();
  }
  StartWorker(
      [this] {
        TConvertToMTFThread worker(*this);
        worker.SetOnProgress(ProgressHandler());
        worker.SetOnFigures(FiguresHandler());
        worker.Execute();
      },
      [this] { ThreadTerminate(); });
}

void TConvertToMTFInfo::ThreadTerminate() {
  if (TInProgressForm* form = ProgressForm()) form->EndTask();
}

void TConvertToMTFThread::Execute() {
  TStepReporter steps(FOnProgress, this);
  // Outcome of the last file that ended in success or failure; it starts true so the first file
  // runs. Canceled rows leave it unchanged.
  bool previous = true;
  for (int i = 0; i < FTask.FFiles.Count(); ++i) {
    if (!previous && !FTask.FContinueOnError) {
      steps.Skip();
      continue;
    }
    // Checked before each file, so once canceled every remaining row reports the cancel rather
    // than being skipped.
    if (FTask.IsCanceled()) {
      steps.Cancel(std::string(texts::kConvertCanceled));
      continue;
    }
    steps.Begin();
    std::string report;
    try {
      report = ConvertOne(*FTask.FFiles.Items(i), steps.Step());
      previous = true;
    } catch (const EConvertStopped&) {
      steps.Cancel(std::string(texts::kConvertCanceled));
      continue;
    } catch (const std::exception& error) {
      report = error.what();
      previous = false;
    }
    if (previous)
      steps.Succeed(report);
    else
      steps.Fail(report);
  }
}

std::string TConvertToMTFThread::ConvertOne(const TRestoreFileInfo& File, int Step) const {
  const std::string output = ConvertOutputName(File.FSourceFile, File.FUndoFile);
  // Told before the source is read; the rename without replacing closes the race.
  if (!FTask.FOverwrite && platform::KindOfFile(output) != platform::FileKind::Missing)
    throw std::runtime_error(OutputExistsText(output));
  TCopiedEvent copied;
  // Each file gets a fresh TCopyFigures, so its meter starts from zero; Step ties the figures to
  // that file's row.
  if (FOnFigures)
    copied = CopyFigures([Handler = FOnFigures, Step](const TProgressFigures& Figures) { Handler(Step, Figures); });
  ConvertFile(File.FSourceFile, output, File.FEncryption, File.FPassword, FTask.FOverwrite, FTask.FOpenSource,
              [this] { return FTask.IsCanceled(); }, copied);
  return File.FSourceFile + std::string(texts::kConvertedTo) + output;
}

}  // namespace jobs
