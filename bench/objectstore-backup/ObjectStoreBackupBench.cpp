// objectstore_backup_bench [MiB] [rounds]: a full backup of a stand-in database of about
// MiB (default 300) by the real agent into s3:// on a one-node gateway on loopback, beside
// `rclone copy` of the database's data file (the same size) to the same gateway; the two
// alternate, `rounds` times (default 3), so load from elsewhere falls on both alike. The
// agent runs as in production: the procedure inside the stand-in starts it, and it streams
// the backup as a multipart upload. Prints the medians of time and throughput (database
// bytes per second for the agent, file bytes per second for rclone), their ratio against the
// goal (>= 1.0x), and the agent's peak memory (its VmHWM, reset before each backup); the
// backup runs stored (the same bytes on the wire as rclone's) and with the job's default
// compression. The agent's time is its whole backupcommand call. The gateway and the
// servers are stopped at the end.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/engine/EngineSettings.h"
#include "bench/common/AgentStore.h"
#include "bench/common/Gateway.h"
#include "bench/common/OrderRows.h"
#include "bench/common/PeakMemory.h"
#include "jobs/model/BackupInfo.h"
#include "objectstore/S3Client.h"
#include "tests/e2e/EndToEndServer.h"
#include "tests/e2e/JobDocuments.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabase = "BenchDb";
constexpr const char* kBucket = "bench-backup";

double MiB(std::uintmax_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

void ResetPeakMemoryOf(pid_t Process) { std::ofstream("/proc/" + std::to_string(Process) + "/clear_refs") << "5"; }
double PeakMemoryMBOf(pid_t Process) {
  std::ifstream status("/proc/" + std::to_string(Process) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

std::string BackupPayload(bool Compressed, const std::string& FileName) {
  jobs::TBackupInfo job;
  job.FAction = jobs::baBackup;
  job.BackupType = jobs::btFull;
  job.BackupFolder = std::string("s3://") + kBucket + "/agent/";
  job.BackupFilename = FileName;
  job.UseCompression = Compressed;  // the job's default level when compressed
  jobs::TDBOptionInfo* entry = job.FDatabases.Add();
  entry->DatabaseName = kDatabase;
  entry->Selected = true;
  return job.SaveToPayload();
}

struct Sample {
  double Seconds = 0;
  double PeakMB = 0;
};

Sample Median(std::vector<Sample> Samples) {
  std::sort(Samples.begin(), Samples.end(), [](const Sample& A, const Sample& B) { return A.Seconds < B.Seconds; });
  return Samples[Samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  if (bench::RunAsMeter(argc, argv, code)) return code;
  const int targetMiB = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (targetMiB <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: objectstore_backup_bench [MiB] [rounds]\n");
    return 2;
  }
  try {
    std::printf("starting the gateway ...\n");
    std::fflush(stdout);
    bench::TGateway gateway(ARKWELL_CEPH_SCRIPT, (fs::temp_directory_path() / "arkwell-backup-bench-gateway").string());
    const objectstore::S3Endpoint& store = gateway.Endpoint();
    objectstore::S3Client client(store);
    client.CreateBucket(kBucket);

    e2e::TEndToEndServer server({ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""});
    const std::string data = server.Folder("bench.mdf"), log = server.Folder("bench.ldf");
    if (!server.Sql(std::string("CREATE DATABASE ") + kDatabase + " ON (NAME = BenchDb, FILENAME = '" + data +
                    "') LOG ON (NAME = BenchDb_log, FILENAME = '" + log + "')"))
      throw std::runtime_error("CREATE DATABASE failed: " + server.Error());
    bench::FillOrders(data, std::uintmax_t(targetMiB) << 20);
    const std::uintmax_t databaseBytes = fs::file_size(data) + fs::file_size(log);
    std::printf("database %s: %.0f MB (data file %.0f MB); rclone copies the data file\n", kDatabase,
                MiB(databaseBytes), MiB(fs::file_size(data)));
    bench::PointAgentAt(server, store);  // this call starts the agent

    const std::string rclone = bench::RcloneCommand("copy " + bench::ShellQuoted(data) + " ':s3:" + kBucket + "/rclone/'");

    std::vector<Sample> stored, compressed, peer;
    for (int round = 0; round < rounds; ++round) {
      for (const bool compress : {false, true}) {
        const pid_t agent = server.AgentPid();
        ResetPeakMemoryOf(agent);
        const std::string name = compress ? "compressed" : "stored";
        const auto start = std::chrono::steady_clock::now();
        bench::CheckCall(server.Call(e2e::JobCommand("backup", BackupPayload(compress, name))), "the " + name + " backup");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (compress ? compressed : stored).push_back({seconds, PeakMemoryMBOf(agent)});
        client.DeleteObject(kBucket, "agent/" + name + ".akb");
      }
      const bench::TRun copy = bench::ShellMeasured(rclone);
      if (!copy.Ok) throw std::runtime_error("rclone copy failed");
      peer.push_back({copy.Seconds, copy.PeakMB});
      client.DeleteObject(kBucket, "rclone/" + fs::path(data).filename().string());
      std::printf("round %d done\n", round + 1);
      std::fflush(stdout);
    }

    const double databaseMiB = MiB(databaseBytes), fileMiB = MiB(fs::file_size(data));
    const Sample ours = Median(stored), ours2 = Median(compressed), theirs = Median(peer);
    std::printf("\nmedian of %d rounds, alternating %-10s %8s %12s %12s\n", rounds, "", "time", "speed", "peak");
    const auto line = [](const char* name, const Sample& s, double megabytes) {
      std::printf("%-48s %8.2f s %8.1f MB/s %9.0f MB\n", name, s.Seconds, megabytes / s.Seconds, s.PeakMB);
    };
    line("agent, backup to s3:// (stored)", ours, databaseMiB);
    line("agent, backup to s3:// (default compression)", ours2, databaseMiB);
    line("rclone copy of the data file", theirs, fileMiB);
    const auto ratio = [&](const Sample& s) { return (databaseMiB / s.Seconds) / (fileMiB / theirs.Seconds); };
    std::printf("\n%-48s %6.2fx (goal >= 1.0x) %s\n", "agent (stored) vs rclone throughput", ratio(ours),
                ratio(ours) >= 1.0 ? "met" : "NOT MET");
    std::printf("%-48s %6.2fx\n", "agent (default compression) vs rclone", ratio(ours2));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
