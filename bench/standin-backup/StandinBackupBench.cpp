// Prints MB/s of BACKUP DATABASE to a virtual device whose client discards the data,
// MB/s of `cat` of the same files to /dev/null, and their ratio.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "standin/sql/Engine.h"
#include "standin/sql/store/SqliteDb.h"
#include "vdevice/ClientDeviceSet.h"

namespace {

struct Quiet : standin::sql::ResultSink {
  int errors = 0;
  void BeginResultSet(const std::vector<standin::sql::ColumnInfo>&) override {}
  void Row(const std::vector<standin::sql::Value>&) override {}
  void EndResultSet() override {}
  void Message(const standin::sql::ServerMessage& m) override {
    if (m.severity > 10) ++errors, std::fprintf(stderr, "%d %s\n", m.number, m.text.c_str());
  }
  void Done(const standin::sql::DoneInfo&) override {}
  void ReturnStatus(int32_t) override {}
  void OutputParameter(const std::string&, const standin::sql::ColumnInfo&, const standin::sql::Value&) override {}
  void DatabaseChanged(const std::string&, const std::string&) override {}
  void TransactionChanged(bool, bool) override {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "akb-backup-bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "run");
  setenv("ARKWELL_RUNTIME_DIR", (dir / "run").c_str(), 1);
  standin::sql::EngineSettings settings;
  settings.data_dir = (dir / "data").string();
  settings.sa_password = "bench";
  auto engine = standin::sql::CreateEngine(settings);
  standin::sql::ServerMessage error;
  auto session = engine->Login({"sa", "bench", "", "bench", "bench"}, &error);
  const std::string data_file = (dir / "big.mdf").string();
  Quiet sink;
  session->ExecuteBatch("CREATE DATABASE Big ON (NAME = Big, FILENAME = '" + data_file + "') LOG ON (NAME = Big_log, FILENAME = '" +
                            (dir / "big.ldf").string() + "')",
                        sink);
  {
    standin::sql::SqliteDb fill(data_file);
    fill.Exec("CREATE TABLE blobs (b varbinary(8000));"
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 131072) "
              "INSERT INTO blobs SELECT randomblob(8000) FROM n;");
  }
  const double mb = static_cast<double>(fs::file_size(data_file)) / 1048576.0;

  auto cat_start = std::chrono::steady_clock::now();
  if (std::system(("cat '" + data_file + "' > /dev/null").c_str()) != 0) return 1;
  double cat_seconds = Seconds(cat_start);

  const std::string name = "{B0000000-0000-0000-0000-000000000001}";
  std::atomic<bool> created{false};
  std::thread client([&] {
    vdevice::ClientDeviceSet set;
    vdevice::DeviceConfig config;
    config.deviceCount = 1;
    if (set.CreateEx("", name, config) != vdevice::kDeviceOk) return;
    created = true;
    if (set.GetConfiguration(10000, &config) != vdevice::kDeviceOk) return;
    vdevice::ClientDevice* device = nullptr;
    if (set.OpenDevice(name, &device) != vdevice::kDeviceOk) return;
    vdevice::DeviceCommand c;
    while (device->GetCommand(10000, &c) == vdevice::kDeviceOk) device->CompleteCommand(c, 0, c.size, 0);
  });
  while (!created) std::this_thread::yield();
  auto backup_start = std::chrono::steady_clock::now();
  session->ExecuteBatch("BACKUP DATABASE [Big] TO VIRTUAL_DEVICE='" + name +
                            "' WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576, FORMAT",
                        sink);
  double backup_seconds = Seconds(backup_start);
  client.join();
  std::printf("database %.0f MB\nbackup to virtual device: %.0f MB/s\ncat to /dev/null: %.0f MB/s\nratio: %.2f\n", mb,
              mb / backup_seconds, mb / cat_seconds, cat_seconds / backup_seconds);
  session.reset();
  engine.reset();
  fs::remove_all(dir);
  return sink.errors == 0 ? 0 : 1;
}
