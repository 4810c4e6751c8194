// Prints, for a full backup of one stand-in database through RunBackup (the agent's
// engine, libtapster.so loaded as in production): seconds, MB/s of database data, the
// peak memory of the agent's process and of the stand-in, file size and ratio, stored
// and in each of the job's compression choices, each without and with a password, on
// the agent's coder threads (the machine's cores unless $ARKWELL_CODER_THREADS says
// otherwise); then gzip -1 and pigz -1 on as many threads of the database's files in the
// same run, and the mode-1 backup's speed against pigz -1.
//
//   agent_backup_bench [MiB]        database size, 1024 by default
//
// The engine runs with the agent's own settings; what it leaves out of a backupcommand call
// is the procedure's pipe exchange (pipes_bench and xproc_bench measure it).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "agent/engine/BackupEngine.h"
#include "bench/common/OrderRows.h"
#include "bench/common/PeakMemory.h"
#include "jobs/model/JobPassword.h"
#include "jobs/history/LogStorage.h"
#include "jobs/sql/SqlConnection.h"
#include "standin/testing/StandinServer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabase = "BenchDb";

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double MiB(std::uintmax_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

struct Result {
  double seconds = 0;
  std::uintmax_t fileBytes = 0;
  double agentPeakMB = 0, serverPeakMB = 0;
};

// The stand-in's peak memory, the same way as this process's.
void ResetPeakMemoryOf(pid_t Process) {
  std::ofstream("/proc/" + std::to_string(Process) + "/clear_refs") << "5";
}
double PeakMemoryMBOf(pid_t Process) {
  std::ifstream status("/proc/" + std::to_string(Process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

class Bench {
 public:
  explicit Bench(const fs::path& Root) : FRoot(Root) {
    ::setenv("ARKWELL_CONFIG_DIR", (Root / "config").c_str(), 1);
    ::setenv("ARKWELL_DATA_DIR", (Root / "agentdata").c_str(), 1);
    ::setenv("ARKWELL_REGISTRY_DIR", (Root / "registry").c_str(), 1);
    FSql.Start();
    ::setenv("ARKWELL_RUNTIME_DIR", FSql.runtime_dir().c_str(), 1);
    jobs::TConnectionProperties login;
    login.ServerName = "127.0.0.1," + std::to_string(FSql.port());
    login.AuthenticationMode = 1;
    login.LoginName = "sa";
    login.Password = FSql.sa_password();
    login.ConnectionTimeOut = 30;
    FServer.SetConnectionProperties(login);
    FServer.FServerProperties.LoginName = "sa";
    FServer.FOptions.LogFolder = Root / "log";
    FServer.FOptions.BackupFolder = Backups();
    FServer.FOperations = std::make_unique<jobs::TBaseList>(&FServer);
    agent::TEngineSettings settings;
    settings.DeviceLibrary = TAPSTER_LIBRARY_PATH;
    FContext = std::make_unique<agent::TEngineContext>(agent::TEngineContext{FServer, FEvents, settings});
    FConnection = std::make_unique<jobs::SqlConnection>(login);
  }

  std::string Backups() const { return FRoot / "backups"; }
  int CoderThreads() const { return FContext->Settings.CoderThreads; }
  std::string DataFile() const { return FRoot / "bench.mdf"; }
  std::string LogFile() const { return FRoot / "bench.ldf"; }

  void CreateDatabase() {
    jobs::SqlQuery query(*FConnection);
    query.SetSQL(std::string("CREATE DATABASE ") + kDatabase + " ON (NAME = BenchDb, FILENAME = '" + DataFile() +
                 "') LOG ON (NAME = BenchDb_log, FILENAME = '" + LogFile() + "')");
    query.Execute();
  }

  Result Backup(int Level, const std::string& Password) {
    jobs::TBackupInfo job;
    job.BackupType = jobs::btFull;
    job.BackupFolder = Backups();
    job.BackupFilename = "bench";
    job.OverwriteExistFile = true;
    job.UseCompression = Level >= 0;
    job.CompressionLevel = Level;
    job.UseEncryption = !Password.empty();
    job.EncryptionType = 1;
    job.Password = jobs::ProtectJobPassword(jobs::AgentPublicKey(), Password);
    jobs::TDBOptionInfo* entry = job.FDatabases.Add();
    entry->DatabaseName = kDatabase;
    entry->Selected = true;
    jobs::TTapsterInterface interface;
    std::string report;
    bench::ResetPeakMemory();
    ResetPeakMemoryOf(FSql.pid());
    const auto start = std::chrono::steady_clock::now();
    if (!agent::RunBackup(interface, job, *FContext, report)) throw std::runtime_error("backup failed:\n" + report);
    Result result{Seconds(start), fs::file_size(Backups() + "/bench.akb"), bench::PeakMemoryMB(),
                  PeakMemoryMBOf(FSql.pid())};
    fs::remove(Backups() + "/bench.akb");
    return result;
  }

 private:
  fs::path FRoot;
  standin::testing::StandinServer FSql;
  jobs::TServerInfo FServer;
  platform::EventLog FEvents{"ArkwellService", std::make_shared<platform::RecordingEventSink>()};
  std::unique_ptr<agent::TEngineContext> FContext;
  std::unique_ptr<jobs::SqlConnection> FConnection;
};

// A shell command whose output goes to Output, with its peak memory; throws when it fails.
bench::TRun Timed(const std::string& Command, const std::string& Output) {
  const bench::TRun run = bench::ShellMeasured(Command + " > '" + Output + "'");
  if (!run.Ok) throw std::runtime_error("failed: " + Command);
  return run;
}

void PrintRow(const std::string& Name, double Seconds, double DataMiB, std::uintmax_t OutputBytes, double PeakMB,
              double ServerPeakMB = -1) {
  std::printf("%-34s %8.1f s %8.0f MB/s %9.0f MB %7.1f %% %7.0f MB", Name.c_str(), Seconds, DataMiB / Seconds,
              MiB(OutputBytes), 100.0 * MiB(OutputBytes) / DataMiB, PeakMB);
  if (ServerPeakMB >= 0) std::printf(" %7.0f MB", ServerPeakMB);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; bench::RunAsMeter(argc, argv, code)) return code;
  const std::uintmax_t targetMiB = argc > 1 ? std::stoull(argv[1]) : 1024;
  const fs::path root = fs::temp_directory_path() / "arkwell-agent-backup-bench";
  fs::remove_all(root);
  fs::create_directories(root / "backups");
  try {
    Bench bench(root);
    bench.CreateDatabase();
    bench::FillOrders(bench.DataFile(), targetMiB * 1048576);
    const std::uintmax_t dataBytes = fs::file_size(bench.DataFile()) + fs::file_size(bench.LogFile());
    const double dataMiB = MiB(dataBytes);
    std::printf("database %s: %.0f MB (data file %.0f MB, log file %.0f MB)\n", kDatabase, dataMiB,
                MiB(fs::file_size(bench.DataFile())), MiB(fs::file_size(bench.LogFile())));
    std::printf("coder threads: %d\n", bench.CoderThreads());
    std::printf("%-34s %10s %13s %12s %9s %10s %10s\n", "", "time", "speed", "size", "ratio", "peak", "stand-in");
    // The job's choices: stored, and CompressionLevel 0 "Fastest", 1 "Normal", 2 "Maximal".
    const char* names[] = {"stored", "Fastest (zlib 1)", "Normal (zlib 5)", "Maximal (PPM order 5)"};
    double fastestSeconds = 0;
    for (int level = -1; level <= 2; ++level)
      for (const char* password : {"", "bench-password"}) {
        const Result result = bench.Backup(level, password);
        const std::string name = std::string(names[level + 1]) + (*password ? " + password" : "");
        PrintRow(name, result.seconds, dataMiB, result.fileBytes, result.agentPeakMB, result.serverPeakMB);
        if (level == 0 && !*password) fastestSeconds = result.seconds;
        std::fflush(stdout);
      }
    const std::string files = "'" + bench.DataFile() + "' '" + bench.LogFile() + "'";
    const std::string out = (root / "files.gz").string();
    const bench::TRun gzip = Timed("gzip -1 -c " + files, out);
    PrintRow("gzip -1", gzip.Seconds, dataMiB, fs::file_size(out), gzip.PeakMB);
    const std::string pigzName = "pigz -1 -p " + std::to_string(bench.CoderThreads());
    const bench::TRun pigz = Timed(pigzName + " -c " + files, out);
    PrintRow(pigzName, pigz.Seconds, dataMiB, fs::file_size(out), pigz.PeakMB);
    const double ratio = pigz.Seconds / fastestSeconds;
    std::printf("\n%-60s %6.2fx (goal >= 0.8x) %s\n", "mode-1 backup through the agent vs pigz -1 of the files",
                ratio, ratio >= 0.8 ? "met" : "NOT MET");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    fs::remove_all(root);
    return 1;
  }
  fs::remove_all(root);
  return 0;
}
