// production_bench [--cores LIST] [--size MiB] [--rounds N] [--level L] [--s3]
//
// What a user waits for, on the production path: a client calls master..backupcommand, the
// procedure inside the stand-in hands the job to the real agent (started by that first
// call, with its installed settings), and the call is timed whole. Beside each row, the
// peer a DBA would otherwise run on the same files, on the same cores (default 0-3; the
// children inherit the pinning), alternating, --rounds times (default 3), medians:
//   - a full backup of a database of --size MiB (default 1024) with the job's default
//     compression (or the job's compression level --level), without and with verification,
//     beside `pigz -1 -p<cores>` of its files;
//   - its restore as a new database, beside `pigz -d -p<cores>` writing the files back;
//   - the peers that write local files also once more with their output flushed (`sync FILE`),
//     since every backup and restore of ours is on the disk before its call returns;
//   - the limit of each local row, measured in the same rounds on the same cores and disk:
//     the larger of the coder's one-thread time on the database's bytes shared by the cores
//     (coding for a backup, decoding for a restore, both for a verified backup) and the
//     durable write of what the row writes (direct I/O, 4 MB blocks, one flush: the backup
//     file's size for a backup, the database's for a restore); the row's share is the limit
//     over its time (goal: at least 80%);
//   - the same backup and restore of a database of 100 rows (goal: under 0.5 s each);
//   - with --s3, the backup into s3:// on a gateway on loopback beside `rclone copy` of the
//     database's files, and the restore from there beside `rclone cat` of them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/AgentStore.h"
#include "bench/common/Cores.h"
#include "bench/common/Gateway.h"
#include "bench/common/OrderRows.h"
#include "bench/common/PeakMemory.h"
#include "bench/production/MachineLimits.h"
#include "codec/ChunkContainer.h"
#include "objectstore/S3Client.h"
#include "tests/e2e/EndToEndServer.h"
#include "tests/e2e/JobDocuments.h"

namespace {

namespace fs = std::filesystem;
using bench::ShellQuoted;

constexpr const char* kBig = "BenchDb";
constexpr const char* kSmall = "SmallDb";
constexpr const char* kBucket = "bench-production";

struct TOptions {
  std::string Cores = "0-3";
  int SizeMiB = 1024;
  int Rounds = 3;
  int Level = 0;  // the job's compression level: the file's mode is one above
  bool Store = false;
};

bool ReadOptions(int argc, char** argv, TOptions& Options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--s3") {
      Options.Store = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (option == "--cores")
      Options.Cores = value;
    else if (option == "--size")
      Options.SizeMiB = std::atoi(value.c_str());
    else if (option == "--rounds")
      Options.Rounds = std::atoi(value.c_str());
    else if (option == "--level")
      Options.Level = std::atoi(value.c_str());
    else
      return false;
  }
  return Options.SizeMiB > 0 && Options.Rounds > 0 && codec::IsKnownMode(Options.Level + 1);
}

double Seconds(const std::function<void()>& Step) {
  const auto start = std::chrono::steady_clock::now();
  Step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

double Shell(const std::string& Command) {
  const bench::TRun run = bench::ShellMeasured(Command);
  if (!run.Ok) throw std::runtime_error("failed: " + Command);
  return run.Seconds;
}

// One database of the run: its files, and the restores made of its backups.
class TDatabase {
 public:
  TDatabase(e2e::TEndToEndServer& Server, std::string Name, int Level = 0)
      : FServer(Server), FName(std::move(Name)), FLevel(Level) {
    FFiles = {Server.Folder(FName + ".mdf"), Server.Folder(FName + ".ldf")};
    if (!Server.Sql("CREATE DATABASE " + FName + " ON (NAME = " + FName + ", FILENAME = '" + FFiles[0] +
                    "') LOG ON (NAME = " + FName + "_log, FILENAME = '" + FFiles[1] + "')"))
      throw std::runtime_error("CREATE DATABASE failed: " + Server.Error());
  }
  const std::string& Name() const { return FName; }
  const std::vector<std::string>& Files() const { return FFiles; }
  std::uintmax_t Bytes() const { return fs::file_size(FFiles[0]) + fs::file_size(FFiles[1]); }
  std::string FileList() const { return ShellQuoted(FFiles[0]) + " " + ShellQuoted(FFiles[1]); }

  // The whole backupcommand call of a full backup into Folder/FileName.akb (or s3://...).
  double Backup(const std::string& Folder, const std::string& FileName, bool Verify) {
    return Seconds([&] {
      bench::CheckCall(
          FServer.Call(e2e::JobCommand("backup", e2e::FullBackupPayload(FName, Folder, FileName, {}, FLevel, Verify))),
          "the backup of " + FName);
    });
  }
  // The whole call of a restore of File as a new database, its files beside the original's;
  // the copy is dropped afterwards, untimed.
  double Restore(const std::string& File) {
    const std::string copy = FName + "Copy";
    std::vector<e2e::TFileMove> moves;
    for (const std::string& logical :
         FServer.Call(e2e::VerbCommand("RestoreFileList", {File, ""})).ColumnValues("LogicalName"))
      moves.push_back({logical, FServer.Folder(logical + "_copy.db")});
    if (moves.empty()) throw std::runtime_error("RestoreFileList named no file of " + File);
    const double seconds = Seconds([&] {
      bench::CheckCall(FServer.Call(e2e::JobCommand("restore", e2e::RestorePayload(File, copy, moves))),
                       "the restore of " + File);
    });
    FServer.Sql("DROP DATABASE " + copy);
    for (const e2e::TFileMove& move : moves) fs::remove(move.PhysicalName);
    return seconds;
  }

 private:
  e2e::TEndToEndServer& FServer;
  std::string FName;
  int FLevel;
  std::vector<std::string> FFiles;
};

struct TRow {
  const char* Ours;
  const char* Theirs;
  std::vector<double> OursTimes, TheirsTimes;
  double Goal;  // ours at least this many times faster; 0: no goal
  // The peer again with its output flushed to the disk (`sync FILE` after it), as ours is
  // before its call returns; empty where the peer writes no local file.
  std::vector<double> TheirsFlushedTimes = {};
  double Limit = 0;  // the least time the machine allows the row; 0: not measured
};

constexpr double kShareGoal = 0.8;

void PrintRow(const TRow& Row, double MiB) {
  const double ours = Median(Row.OursTimes), theirs = Median(Row.TheirsTimes), ratio = theirs / ours;
  std::printf("%-44s %7.2f s %7.0f MB/s | %-34s %7.2f s | %5.2fx", Row.Ours, ours, MiB / ours, Row.Theirs, theirs,
              ratio);
  if (Row.Goal > 0) std::printf(" (goal >= %.1fx) %s", Row.Goal, ratio >= Row.Goal ? "met" : "NOT MET");
  if (!Row.TheirsFlushedTimes.empty()) {
    const double flushed = Median(Row.TheirsFlushedTimes);
    std::printf(" | flushed %.2f s, %.2fx", flushed, flushed / ours);
  }
  if (Row.Limit > 0) {
    const double share = Row.Limit / ours;
    std::printf(" | share %.0f%% of the limit %.2f s (goal >= %.0f%%) %s", 100 * share, Row.Limit, 100 * kShareGoal,
                share >= kShareGoal ? "met" : "NOT MET");
  }
  std::printf("\n");
}

// The machine's figures of the local rows, by round.
struct TLimits {
  std::vector<double> WriteFile, ReadFile, WriteDatabase, ReadDatabase, Code, Decode;
  std::uintmax_t FileBytes = 0;  // the plain backup's file
  bool Direct = false;
  size_t Cores = 1;
  int Mode = codec::cmZlibFast;

  double Coding() const { return Median(Code) / static_cast<double>(Cores); }
  double Decoding() const { return Median(Decode) / static_cast<double>(Cores); }
};

void MeasureLimits(TLimits& Limits, const TDatabase& Big, const std::string& Folder, std::uintmax_t FileBytes,
                   int Mode) {
  Limits.FileBytes = FileBytes;
  const bench::TDiskTimes file = bench::MeasureDisk(Folder, FileBytes);
  const bench::TDiskTimes database = bench::MeasureDisk(Folder, Big.Bytes());
  Limits.WriteFile.push_back(file.Write);
  Limits.ReadFile.push_back(file.Read);
  Limits.WriteDatabase.push_back(database.Write);
  Limits.ReadDatabase.push_back(database.Read);
  Limits.Direct = database.Direct;
  const bench::TCoderTimes coder = bench::MeasureCoder(Big.Files(), Mode);
  Limits.Code.push_back(coder.Code);
  Limits.Decode.push_back(coder.Decode);
}

void PrintLimits(const TLimits& Limits, double MiB) {
  const double fileMiB = static_cast<double>(Limits.FileBytes) / 1048576.0;
  const auto disk = [](const char* What, double Size, double Seconds) {
    std::printf("  %-42s %7.2f s %7.0f MB/s\n", What, Seconds, Size / Seconds);
  };
  std::printf("\nlimits (%s I/O, 4 MB blocks, flushed; the coder of mode %d on one thread, by %zu cores):\n",
              Limits.Direct ? "direct" : "buffered", Limits.Mode, Limits.Cores);
  char what[96];
  std::snprintf(what, sizeof what, "durable write of the backup file (%.0f MB)", fileMiB);
  disk(what, fileMiB, Median(Limits.WriteFile));
  disk("read of it", fileMiB, Median(Limits.ReadFile));
  std::snprintf(what, sizeof what, "durable write of the database (%.0f MB)", MiB);
  disk(what, MiB, Median(Limits.WriteDatabase));
  disk("read of it", MiB, Median(Limits.ReadDatabase));
  std::snprintf(what, sizeof what, "coding, one thread (by %zu cores)", Limits.Cores);
  std::printf("  %-42s %7.2f s (%.2f s)\n", what, Median(Limits.Code), Limits.Coding());
  std::snprintf(what, sizeof what, "decoding, one thread (by %zu cores)", Limits.Cores);
  std::printf("  %-42s %7.2f s (%.2f s)\n", what, Median(Limits.Decode), Limits.Decoding());
}

void PrintSmall(const char* Name, const std::vector<double>& Times) {
  const double median = Median(Times);
  std::printf("%-44s %7.3f s (goal < 0.5 s) %s\n", Name, median, median < 0.5 ? "met" : "NOT MET");
}

// Local backups and restores of the big database beside pigz.
std::vector<TRow> LocalRows(e2e::TEndToEndServer& Server, TDatabase& Big, const TOptions& Options, TLimits& Limits) {
  const size_t Cores = Limits.Cores;
  TRow backup{"backup, default compression", "pigz -1 of the files", {}, {}, 2.0};
  TRow verified{"backup, default compression, verified", "pigz -1 of the files", {}, {}, 2.0};
  TRow restore{"restore as a new database", "pigz -d writing the files", {}, {}, 5.0};
  const std::string folder = Server.Folder("backups");
  const std::string threads = std::to_string(Cores), packed = Server.Folder("peer.gz");
  for (int round = 0; round < Options.Rounds; ++round) {
    backup.OursTimes.push_back(Big.Backup(folder, "plain", false));
    verified.OursTimes.push_back(Big.Backup(folder, "verified", true));
    const std::string pack = "pigz -1 -p " + threads + " -c " + Big.FileList() + " > " + ShellQuoted(packed);
    const double pigz = Shell(pack);
    backup.TheirsTimes.push_back(pigz);
    verified.TheirsTimes.push_back(pigz);
    const double pigzFlushed = Shell(pack + " && sync " + ShellQuoted(packed));
    backup.TheirsFlushedTimes.push_back(pigzFlushed);
    verified.TheirsFlushedTimes.push_back(pigzFlushed);
    MeasureLimits(Limits, Big, folder, fs::file_size(folder + "/plain.akb"), Options.Level + 1);
    restore.OursTimes.push_back(Big.Restore(folder + "/plain.akb"));
    const std::string unpacked = ShellQuoted(Server.Folder("peer.out"));
    const std::string unpack = "pigz -d -p " + threads + " -c " + ShellQuoted(packed) + " > " + unpacked;
    restore.TheirsTimes.push_back(Shell(unpack));
    fs::remove(Server.Folder("peer.out"));
    restore.TheirsFlushedTimes.push_back(Shell(unpack + " && sync " + unpacked));
    for (const char* name : {"plain.akb", "verified.akb"}) fs::remove(folder + "/" + name);
    fs::remove(packed);
    fs::remove(Server.Folder("peer.out"));
    std::printf("local round %d done\n", round + 1);
    std::fflush(stdout);
  }
  const double writeFile = Median(Limits.WriteFile), writeDatabase = Median(Limits.WriteDatabase);
  backup.Limit = std::max(Limits.Coding(), writeFile);
  verified.Limit = std::max(Limits.Coding() + Limits.Decoding(), writeFile);
  restore.Limit = std::max(Limits.Decoding(), writeDatabase);
  return {backup, verified, restore};
}

// Backups into the gateway and restores from it beside rclone on the same files.
std::vector<TRow> StoreRows(e2e::TEndToEndServer& Server, TDatabase& Big, const TOptions& Options) {
  bench::TGateway gateway(ARKWELL_CEPH_SCRIPT, (fs::temp_directory_path() / "arkwell-production-bench-gateway").string());
  objectstore::S3Client client(gateway.Endpoint());
  client.CreateBucket(kBucket);
  bench::PointAgentAt(Server, gateway.Endpoint());
  TRow backup{"backup to s3://, default compression", "rclone copy of the files", {}, {}, 1.0};
  TRow restore{"restore from s3:// as a new database", "rclone cat of the files", {}, {}, 1.0};
  const std::string folder = std::string("s3://") + kBucket + "/agent/", remote = std::string(":s3:") + kBucket + "/rclone/";
  for (int round = 0; round < Options.Rounds; ++round) {
    backup.OursTimes.push_back(Big.Backup(folder, "full", false));
    backup.TheirsTimes.push_back(Shell(bench::RcloneCommand("copy " + ShellQuoted(Big.Files()[0]) + " '" + remote + "'") +
                                       " && " + bench::RcloneCommand("copy " + ShellQuoted(Big.Files()[1]) + " '" + remote + "'")));
    restore.OursTimes.push_back(Big.Restore(folder + "full.akb"));
    // each file written to one of its own, as the restore writes each database file
    std::string cat, catFlushed;
    for (const std::string& file : Big.Files()) {
      const std::string name = fs::path(file).filename().string(), out = ShellQuoted(Server.Folder("peer-" + name));
      const std::string one = bench::RcloneCommand("cat '" + remote + name + "'") + " > " + out;
      cat += (cat.empty() ? "" : " && ") + one;
      catFlushed += (catFlushed.empty() ? "" : " && ") + one + " && sync " + out;
    }
    restore.TheirsTimes.push_back(Shell(cat));
    restore.TheirsFlushedTimes.push_back(Shell(catFlushed));
    for (const std::string& file : Big.Files()) fs::remove(Server.Folder("peer-" + fs::path(file).filename().string()));
    client.DeleteObject(kBucket, "agent/full.akb");
    for (const std::string& file : Big.Files()) client.DeleteObject(kBucket, "rclone/" + fs::path(file).filename().string());
    std::printf("s3 round %d done\n", round + 1);
    std::fflush(stdout);
  }
  return {backup, restore};
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (bench::RunAsMeter(argc, argv, code)) return code;
  TOptions options;
  if (!ReadOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: production_bench [--cores LIST] [--size MiB] [--rounds N] [--level L] [--s3]\n");
    return 2;
  }
  const std::vector<int> cores = bench::Cores(options.Cores);
  if (!bench::Pin(cores)) {
    std::fprintf(stderr, "cannot pin to cores %s\n", options.Cores.c_str());
    return 2;
  }
  try {
    e2e::TEndToEndServer server({ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""});
    TDatabase big(server, kBig, options.Level), small(server, kSmall);
    bench::FillOrders(big.Files()[0], std::uintmax_t(options.SizeMiB) << 20);
    if (!server.Sql(std::string("USE ") + kSmall +
                    "; CREATE TABLE t (id int PRIMARY KEY, name nvarchar(40)); DECLARE @i int = 0; "
                    "WHILE @i < 100 BEGIN INSERT INTO t VALUES (@i, N'row ' + CAST(@i AS nvarchar(10))); SET @i += 1; END; "
                    "USE master"))
      throw std::runtime_error("the small database's rows: " + server.Error());
    fs::create_directories(server.Folder("backups"));
    bench::CheckCall(server.Call("GetVersion"), "starting the agent");
    const double mib = static_cast<double>(big.Bytes()) / 1048576.0;
    std::printf("database %s: %.0f MB (data and log); cores %s; the agent's production settings; file mode %d; %d "
                "rounds, medians\n",
                kBig, mib, options.Cores.c_str(), options.Level + 1, options.Rounds);
    std::fflush(stdout);

    TLimits limits;
    limits.Cores = cores.size();
    limits.Mode = options.Level + 1;
    std::vector<TRow> rows = LocalRows(server, big, options, limits);
    std::vector<double> smallBackup, smallRestore;
    for (int round = 0; round < std::max(options.Rounds, 5); ++round) {
      smallBackup.push_back(small.Backup(server.Folder("backups"), "small", false));
      smallRestore.push_back(small.Restore(server.Folder("backups") + "/small.akb"));
      fs::remove(server.Folder("backups") + "/small.akb");
    }
    if (options.Store) {
      const std::vector<TRow> store = StoreRows(server, big, options);
      rows.insert(rows.end(), store.begin(), store.end());
    }
    std::printf("\n%-44s %9s %12s | %-34s %9s | ratio\n", "ours (the whole backupcommand call)", "time", "speed", "peer",
                "time");
    for (const TRow& row : rows) PrintRow(row, mib);
    PrintSmall("backup of a database of 100 rows", smallBackup);
    PrintSmall("restore of it as a new database", smallRestore);
    PrintLimits(limits, mib);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
