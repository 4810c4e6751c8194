// A full backup of a database of MiB (300) into a file and its restore as a new database,
// each end to end (the client's call of master..backupcommand, the procedure, the real
// agent, the stand-in's BACKUP and RESTORE), on two stand-ins in one run: one forcing
// encryption, its client encrypting the whole session, and one not forcing it, its client
// encrypting nothing. The agent's own connections encrypt on both: every client of the
// system does; the backup's data goes through the virtual device, not through TDS.
//   encryption_backup_bench [MiB] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/OrderRows.h"
#include "tests/e2e/EndToEndServer.h"
#include "tests/e2e/JobDocuments.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDatabase = "BenchDb";

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

struct TSide {
  const char* Label;
  std::unique_ptr<e2e::TEndToEndServer> Server;
  std::unique_ptr<standin::testing::OdbcSession> Client;
  std::vector<double> Backup, Restore;
};

void Check(const e2e::TCallResult& Result, const std::string& What) {
  if (!Result.Error.empty() || Result.Code != "0") throw std::runtime_error(What + " failed: " + Result.Error + Result.Text);
}

double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

void Round(TSide& Side, int Round) {
  e2e::TEndToEndServer& server = *Side.Server;
  server.UseEnvironment();
  const std::string name = "round" + std::to_string(Round);
  const std::string folder = server.Folder("backups");
  auto start = std::chrono::steady_clock::now();
  Check(server.Call(*Side.Client, e2e::JobCommand("backup", e2e::FullBackupPayload(kDatabase, folder, name))), "backup");
  Side.Backup.push_back(Seconds(start));
  const std::string file = folder + "/" + name + ".akb";
  std::vector<e2e::TFileMove> moves;
  for (const std::string& logical :
       server.Call(*Side.Client, e2e::VerbCommand("RestoreFileList", {file, ""})).ColumnValues("LogicalName"))
    moves.push_back({logical, server.Folder(logical + "_" + name + ".db")});
  start = std::chrono::steady_clock::now();
  Check(server.Call(*Side.Client, e2e::JobCommand("restore", e2e::RestorePayload(file, "Copy" + name, moves))), "restore");
  Side.Restore.push_back(Seconds(start));
  server.Sql("DROP DATABASE Copy" + name);
  for (const e2e::TFileMove& move : moves) fs::remove(move.PhysicalName);
  fs::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
  const int targetMiB = argc > 1 ? std::atoi(argv[1]) : 300;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (targetMiB <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: encryption_backup_bench [MiB] [rounds]\n");
    return 2;
  }
  try {
    TSide sides[2] = {{"encrypted (server forces it)", {}, {}, {}, {}}, {"clear client, server not forcing", {}, {}, {}, {}}};
    for (int i = 0; i < 2; ++i) {
      e2e::TInstanceSetup setup;
      setup.Instance = i == 0 ? "BENCHTLS" : "BENCHCLEAR";
      setup.ForceEncryption = i == 0;
      sides[i].Server = std::make_unique<e2e::TEndToEndServer>(
          e2e::TProgramFiles{ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""}, setup);
      e2e::TEndToEndServer& server = *sides[i].Server;
      std::string text = server.ConnectionString();
      if (i == 1) text.replace(text.find("Encryption=require"), 18, "Encryption=off");
      sides[i].Client = std::make_unique<standin::testing::OdbcSession>(text);
      if (!sides[i].Client->connected()) throw std::runtime_error("cannot connect: " + sides[i].Client->error());
      const std::string data = server.Folder("bench.mdf"), log = server.Folder("bench.ldf");
      if (!server.Sql(std::string("CREATE DATABASE ") + kDatabase + " ON (NAME = BenchDb, FILENAME = '" + data +
                      "') LOG ON (NAME = BenchDb_log, FILENAME = '" + log + "')"))
        throw std::runtime_error("CREATE DATABASE failed: " + server.Error());
      bench::FillOrders(data, std::uintmax_t(targetMiB) << 20);
      fs::create_directories(server.Folder("backups"));
      Check(server.Call(*sides[i].Client, "GetVersion"), "starting the agent");
    }
    std::printf("database %s: %.0f MB on each server\n", kDatabase,
                double(fs::file_size(sides[0].Server->Folder("bench.mdf"))) / (1 << 20));
    for (int round = 0; round < rounds; ++round) {
      // Alternating, so that a slower stretch of the machine falls on both sides.
      for (TSide* side : round % 2 ? std::vector<TSide*>{&sides[1], &sides[0]} : std::vector<TSide*>{&sides[0], &sides[1]})
        Round(*side, round);
      std::printf("round %d done\n", round + 1);
      std::fflush(stdout);
    }
    std::printf("\nmedian of %d rounds %-28s %10s %10s %10s\n", rounds, "", "backup", "restore", "both");
    for (TSide& side : sides) {
      const double b = Median(side.Backup), r = Median(side.Restore);
      std::printf("%-47s %8.2f s %8.2f s %8.2f s\n", side.Label, b, r, b + r);
    }
    const double on = Median(sides[0].Backup) + Median(sides[0].Restore);
    const double off = Median(sides[1].Backup) + Median(sides[1].Restore);
    std::printf("\n%-47s %6.3fx (goal <= 1.05x) %s\n", "encrypted vs clear, backup and restore", on / off,
                on / off <= 1.05 ? "met" : "NOT MET");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
