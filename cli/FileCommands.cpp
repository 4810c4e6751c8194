/*
 * Each command opens its backup through OpenBackup, builds TRecord values from the file's
 * description and stream header, and hands them to the output functions as JSON or text. Any
 * TFailure is caught at the command's top and turned by Report into one line on Errors and the
 * command's exit code. Verify goes on after a failing file. Cat and verify read the decoded data
 * to its end in blocks. Convert uses the open only to check the file and learn its key type and
 * password before the conversion opens it again.
 */
#include "cli/FileCommands.h"

#include <cstdio>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <vector>

#include "cli/Failure.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/Texts.h"
#include "console/core/ServerFolders.h"
#include "jobs/model/BackupDescription.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "platform/StopRequests.h"
#include "platform/Terminal.h"

namespace cli {
namespace {

// 1 MiB per Read; the buffer is allocated once per ReadToEnd call.
constexpr std::size_t kReadBlock = 1 << 20;

// Maps the description's one-letter backup type codes; any other code, empty included, prints
// "unknown".
const char* BackupTypeName(const std::string& Code) {
  if (Code == "D") return "full";
  if (Code == "I") return "differential";
  if (Code == "L") return "log";
  if (Code == "F") return "file";
  return "unknown";
}

// The coder of each compression mode of the ".akb" file.
const char* ModeName(int Mode) {
  static constexpr const char* kNames[] = {"stored", "zlib 1",  "zlib 5",  "ppm 5",  "ppm 13", "zlib 9", "ppm 3",
                                           "bzip2 2", "bzip2 6", "bzip2 9", "zstd 1", "zstd 3", "zstd 9"};
  constexpr int kModes = static_cast<int>(std::size(kNames));
  // Modes outside the table, such as 13 or -1, print "unknown" instead of indexing past it.
  return Mode >= 0 && Mode < kModes ? kNames[Mode] : "unknown";
}

// Reads a header field as a number. std::stoll takes the leading digits, so "12MB" gives 12, while
// "" or a value out of range of int64 gives -1.
std::int64_t Number(const std::string& Text) {
  try {
    return std::stoll(Text);
  } catch (const std::exception&) {
    return -1;
  }
}

void Print(const TRecord& Record, const TPrintOptions& Options, std::ostream& Out) {
  if (Options.Json)
    Out << ToJson(Record) << '\n';
  else
    PrintRecord(Out, Record, Options.Terminal);
}

// Writes the failure after texts::kErrorPrefix and passes on its exit code, which is kExitFailed
// unless the failure set another.
int Report(const TFailure& Failure, std::ostream& Errors) {
  Errors << texts::kErrorPrefix << Failure.what() << '\n';
  return Failure.ExitCode();
}

// Reads the rest of the data of Backup, handing each block to Sink; the bytes read.
template <class TSink>
std::int64_t ReadToEnd(codec::TAKBFile& Backup, TSink&& Sink) {
  std::vector<char> block(kReadBlock);
  std::int64_t total = 0;
  try {
    // Reads until Read gives zero or less; total counts only the blocks that were handed to Sink.
    for (std::int64_t n; (n = Backup.Read(block.data(), static_cast<std::int64_t>(block.size()))) > 0; total += n)
      Sink(block.data(), static_cast<std::size_t>(n));
  } catch (const TFailure&) {
    throw;
  } catch (const std::exception& error) {
    throw TFailure(error.what());
  }
  return total;
}

std::vector<TRecord> FileRecords(const codec::TBackupStreamHeader& Stream) {
  std::vector<TRecord> files;
  for (const codec::TStreamFields& fields : Stream.Files) {
    // Linear search for the first pair named key; empty text when the file has none.
    const auto value = [&](const char* key) {
      for (const auto& [name, text] : fields)
        if (name == key) return text;
      return std::string();
    };
    TRecord file;
    // A groupid of "0" marks a log file; any other value, a missing one included, counts as data;
    // file_id and size are -1 when absent.
    file.Add("logical_name", value("logical"))
        .Add("physical_name", value("physical"))
        .Add("type", value("groupid") == "0" ? "log" : "data")
        .Add("file_group", value("group"))
        .Add("file_id", Number(value("fileid")))
        .Add("size", Number(value("size")));
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

int RunHeader(const std::string& FileName, const TFileAccess& Passwords, const TPrintOptions& Options,
              std::ostream& Out, std::ostream& Errors) {
  try {
    TOpenedBackup opened = OpenBackup(FileName, Passwords);
    codec::TAKBFile& backup = *opened.File;
    const codec::TBackupStreamHeader& stream = opened.Header.Stream;
    const jobs::TBackupDescription& description = opened.Header.Description;
    std::int64_t databaseSize = 0;
    // database_size sums the size field of every file the stream header lists.
    for (const codec::TStreamFields& file : stream.Files)
      for (const auto& [key, value] : file)
        if (key == "size") databaseSize += Number(value);
    TRecord record;
    // The order of these Add calls is the order of the text lines and of the JSON keys.
    record.Add("file", FileName)
        .Add("database", description.DatabaseName)
        .Add("server", description.ServerName)
        .Add("backup_type", BackupTypeName(description.BackupType))
        .Add("start_date", stream.Value("start_date"))
        .Add("database_creation_date", stream.Value("database_creation_date"))
        .Add("recovery_model", stream.Value("recovery_model"))
        .Add("backup_set_uuid", description.BackupSetUUID)
        .Add("first_lsn", description.FirstLSN)
        .Add("last_lsn", description.LastLSN)
        .Add("checkpoint_lsn", description.CheckpointLSN)
        .Add("database_backup_lsn", description.DatabaseBackupLSN)
        .Add("file_size", backup.GetFileSize())
        .Add("database_size", databaseSize)
        .Add("mode", static_cast<std::int64_t>(backup.Mode()))
        .Add("compression", ModeName(backup.Mode()))
        .Add("password_needed", backup.Header().Encrypted != 0)
        .Add("key_type", static_cast<std::int64_t>(opened.KeyType));
    Print(record, Options, Out);
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunList(const std::string& FileName, const TFileAccess& Passwords, const TPrintOptions& Options,
            std::ostream& Out, std::ostream& Errors) {
  try {
    TOpenedBackup opened = OpenBackup(FileName, Passwords);
    const std::vector<TRecord> files = FileRecords(opened.Header.Stream);
    if (Options.Json)
      Out << ToJson(files) << '\n';
    else
      PrintTable(Out, files, Options.Terminal);
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunVerify(const std::vector<std::string>& FileNames, const TFileAccess& Passwords, const TPrintOptions& Options,
              std::ostream& Out, std::ostream& Errors) {
  std::vector<TRecord> results;
  int code = kExitSuccess;
  for (const std::string& name : FileNames) {
    TRecord result;
    result.Add("file", name);
    try {
      TOpenedBackup opened = OpenBackup(name, Passwords);
      codec::TAKBFile& backup = *opened.File;
      // Decoding to the end with a sink that discards the data is what checks the file; the byte
      // count becomes data_size.
      const std::int64_t dataSize = ReadToEnd(backup, [](const char*, std::size_t) {});
      result.Add("ok", true)
          .Add("database", opened.Header.Stream.Value("database"))
          .Add("data_size", dataSize)
          .Add("file_size", backup.GetFileSize())
          .Add("error", "");
    } catch (const TFailure& failure) {
      Errors << texts::kErrorPrefix << failure.what() << '\n';
      // A failed entry carries the same keys in the same order as a good one, so JSON rows line up
      // and the text loop below can read them by position.
      result.Add("ok", false).Add("database", "").Add("data_size", std::int64_t{0}).Add("file_size", std::int64_t{0})
          .Add("error", failure.what());
      // The exit code is that of the last failing file; it stays success only when none failed.
      code = failure.ExitCode();
    }
    results.push_back(std::move(result));
  }
  if (Options.Json) {
    Out << ToJson(results) << '\n';
  } else {
    // Values()[0] is "file" and [1] is "ok" in both branches above; reordering those Add calls
    // would make std::get throw bad_variant_access.
    for (const TRecord& result : results)
      Out << std::get<std::string>(result.Values()[0].second) << ": "
          << (std::get<bool>(result.Values()[1].second) ? texts::kVerifiedOk : texts::kVerifyFailed) << '\n';
  }
  return code;
}

int RunCat(const std::string& FileName, const TFileAccess& Passwords, std::ostream& Errors) {
  try {
    // Checked before the file is opened, so nothing is read and no password is asked for when the
    // output would go to a terminal.
    if (platform::IsTerminal(1)) throw TFailure(texts::kCatToTerminal, kExitUsage);
    TOpenedBackup opened = OpenBackup(FileName, Passwords);
    ReadToEnd(*opened.File, [](const char* Data, std::size_t Size) {
      // A short write ends the command; ReadToEnd rethrows this TFailure unchanged.
      if (std::fwrite(Data, 1, Size, stdout) != Size) throw TFailure(texts::kStandardOutputFailed);
    });
    // Buffered output can fail only when it is flushed, so the flush is checked as well.
    if (std::fflush(stdout) != 0) throw TFailure(texts::kStandardOutputFailed);
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

int RunConvert(const std::string& FileName, const std::string& Output, bool Overwrite,
               const TFileAccess& Passwords, const TPrintOptions& Options, std::ostream& Out,
               std::ostream& Errors) {
  try {
    TOpenedBackup opened = OpenBackup(FileName, Passwords);
    opened.File.reset();  // the conversion opens the file itself
    const platform::TStopRequests stops;  // seen between blocks; the temporary file goes
    try {
      TProgressLine line(Errors, platform::IsTerminal(2));
      // The label is computed once, by the init-capture, and not on each progress report.
      const auto show = [&, label = console::FileNameOfPath(FileName)](const jobs::TProgressFigures& Figures) {
        line.Show(label, Figures, true);
      };
      // The conversion polls the stop callback; a stop it acts on arrives as EConvertStopped and
      // exits with kExitStopped, saying nothing was written to Output.
      jobs::ConvertFile(FileName, Output, opened.KeyType, opened.Password, Overwrite, Passwords.OpenObject,
                        [&] { return stops.Count() > 0; }, jobs::CopyFigures(show));
    } catch (const TFailure&) {
      throw;
    } catch (const jobs::EConvertStopped&) {
      throw TFailure(AboutFile(FileName, texts::kStopped + (texts::kNothingWrittenTo + Output)), kExitStopped);
    } catch (const std::exception& error) {
      throw TFailure(AboutFile(FileName, error.what()));
    }
    // A stop that came after the conversion had finished leaves the output in place; the command
    // still succeeds, with a note on Errors.
    if (stops.Count() > 0) Errors << texts::kErrorPrefix << AboutFile(FileName, texts::kEndedBeforeStop) << '\n';
    TRecord record;
    record.Add("source", FileName).Add("output", Output);
    if (Options.Json)
      Out << ToJson(record) << '\n';
    else
      Out << FileName << texts::kConvertedTo << Output << '\n';
    return kExitSuccess;
  } catch (const TFailure& failure) {
    return Report(failure, Errors);
  }
}

}  // namespace cli
