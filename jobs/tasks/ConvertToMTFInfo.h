#pragma once
// Conversion of ".akb" backup files into native backup files (".bak") on the console's own
// machine: each file is decrypted and decompressed, and the backup stream inside it (what
// the server wrote to the virtual device) is written unchanged into a file that the
// server's RESTORE ... FROM DISK reads. One progress row per source file, in list order.
//
// A conversion writes a private temporary file beside its output, flushes it and renames
// it into place only when it is complete, so an output name only ever holds a whole
// backup file. Every failure (source, password, read, short or failed write, a name that
// is taken) removes the temporary file and fails the row with its reason. An existing
// output is replaced only with FOverwrite. A failed row ends the run unless
// FContinueOnError. Cancel is seen between the blocks of a file: the file being converted
// stops there, its temporary file is removed, and it and every later one report
// "Operation was canceled.".
//
// Threads: Execute and the destructor on the UI thread; the worker reads FFiles and the
// flags, which nothing changes while it runs (the progress window's Retry is a new
// Execute, after the earlier worker has ended).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "codec/BlockSource.h"
#include "jobs/model/BaseInfo.h"
#include "jobs/model/RestoreFileInfo.h"
#include "jobs/util/ProgressMeter.h"

namespace jobs {

// Output file of Source in Folder: Folder, a "/" unless it already ends with one, and the
// file name part of Source with its extension changed to ".bak".
std::string ConvertOutputName(const std::string& Source, const std::string& Folder);

// The bytes of Source when it names no local file (an s3:// object); nullptr for a local
// file, which is opened by name. Throws std::exception naming the cause when Source names
// something it opens that cannot be read.
using TSourceOpener = std::function<std::unique_ptr<codec::TBlockSource>(const std::string& Source)>;

// Decodes the ".akb" file Source (key type Encryption, Password as typed) into Output.
// Throws std::exception with the reason: before anything is written when Source cannot
// be opened as a backup file with that password, ends before its backup data does, holds
// data that does not start with a backup set header (no backup), or Output is Source itself (a backup file named ".bak" in the output folder); after the
// temporary file was removed for every later failure, including a file found cut while it
// is read and Output existing without Overwrite.
// OpenSource, when set, is asked first for the bytes of Source. Stopped, when set, is asked
// between blocks; once it is true the temporary file is removed and EConvertStopped thrown.
// Copied, when set, is told after each block the plain bytes written so far and the total
// (0 when not known: a source that streams).
struct EConvertStopped : std::runtime_error {
  EConvertStopped() : std::runtime_error("conversion stopped") {}
};
using TCopiedEvent = std::function<void(std::int64_t DoneBytes, std::int64_t TotalBytes)>;
void ConvertFile(const std::string& Source, const std::string& Output, int Encryption, const std::string& Password,
                 bool Overwrite, const TSourceOpener& OpenSource = {}, const std::function<bool()>& Stopped = {},
                 const TCopiedEvent& Copied = {});

// A Copied event for a progress view: Handler gets the figures of the bytes written against
// the file's data (one meter per conversion), the first block at once, then a few times a
// second, and the last block of a known total always, so that a view ends at 100%.
using TFiguresEvent = std::function<void(const TProgressFigures& Figures)>;
TCopiedEvent CopyFigures(TFiguresEvent Handler);

class TConvertToMTFInfo : public TBaseInfo {
 public:
  // Keeps its progress window visible while it runs (no window is told when it closes).
  TConvertToMTFInfo();
  ~TConvertToMTFInfo() override;

  // Shows the progress window with one row per file and starts the worker.
  // REQUIRES: UI thread.
  void Execute() override;

  bool FOverwrite = false;
  bool FContinueOnError = false;
  // Per file: FSourceFile, FEncryption, FPassword (here the password as the user typed
  // it, used only to open the file) and, in FUndoFile, the output folder.
  TRestoreFileList FFiles;
  // Set by a caller that reaches an object store: opens the sources that are no local files.
  TSourceOpener FOpenSource;

 private:
  void ThreadTerminate();
};

// The worker's body, on the calling thread.
class TConvertToMTFThread {
 public:
  explicit TConvertToMTFThread(const TConvertToMTFInfo& Task) : FTask(Task) {}
  void SetOnProgress(TTaskProgressEvent Handler) { FOnProgress = std::move(Handler); }
  // How far the file being converted has come, a few times a second, as a backup's step
  // reports it.
  void SetOnFigures(TStepFiguresEvent Handler) { FOnFigures = std::move(Handler); }
  void Execute();

 private:
  // The row's text after a blank line: what was converted to where. Step: its row.
  std::string ConvertOne(const TRestoreFileInfo& File, int Step) const;

  const TConvertToMTFInfo& FTask;
  TTaskProgressEvent FOnProgress;
  TStepFiguresEvent FOnFigures;
};

}  // namespace jobs
