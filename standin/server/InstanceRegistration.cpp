#include "standin/server/InstanceRegistration.h"

#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "platform/KeyStore.h"
#include "platform/Paths.h"

namespace standin::server {

namespace {

constexpr const char* kRoot = "SOFTWARE\\Microsoft\\Microsoft SQL Server";
constexpr const char* kInstanceNames = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL";

std::string ChooseId(const platform::RegistryKey& names, const std::string& instance, int major) {
  if (names.TypeOf(instance) == platform::ValueType::String) return names.ReadString(instance);
  if (major > 9) return "MSSQL" + std::to_string(major) + "." + instance;
  for (int n = 1;; ++n) {
    std::string id = "MSSQL." + std::to_string(n);
    bool taken = false;
    for (const std::string& other : names.ValueNames()) {
      taken = taken || (names.TypeOf(other) == platform::ValueType::String && names.ReadString(other) == id);
    }
    if (!taken) return id;
  }
}

// Each write of the key store is a synced file replacement; a restart finds the same
// values and writes nothing.
void WriteIfChanged(const platform::RegistryKey& key, const std::string& name, const std::string& value) {
  if (key.TypeOf(name) == platform::ValueType::String && key.ReadString(name) == value) return;
  key.WriteString(name, value);
}

// Held while an id is chosen and recorded: two instances starting at once would otherwise
// both find the same id free. The key store locks each change on its own, not the reading
// that decides it, so this lock has a file of its own beside the store.
platform::FileLock LockInstanceIds(const platform::KeyStore& store) {
  std::string error;
  if (!platform::MakeDirs(platform::FolderOf(store.FilePath()), 0755, &error)) throw platform::KeyStoreError(error);
  return platform::FileLock(store.FilePath() + ".instances.lock", platform::FileLock::Mode::Exclusive);
}

}  // namespace

InstanceFolders RegisterInstance(const std::string& instance_name, const std::string& data_dir,
                                 const std::string& product_version) {
  platform::KeyStore store = platform::KeyStore::Machine();
  const platform::FileLock ids = LockInstanceIds(store);
  platform::RegistryKey names = *store.OpenKey(kInstanceNames, true);
  InstanceFolders f;
  f.id = ChooseId(names, instance_name, std::atoi(product_version.c_str()));
  f.data_root = data_dir;
  f.default_data = data_dir + "/Data";
  f.default_log = data_dir + "/Data";
  f.backup = data_dir + "/Backup";
  std::filesystem::create_directories(f.default_data);
  std::filesystem::create_directories(f.backup);

  WriteIfChanged(names, instance_name, f.id);
  std::string base = std::string(kRoot) + "\\" + f.id;
  platform::RegistryKey setup = *store.OpenKey(base + "\\Setup", true);
  WriteIfChanged(setup, "SQLDataRoot", f.data_root);
  WriteIfChanged(setup, "SQLPath", f.data_root);
  WriteIfChanged(setup, "DefaultData", f.default_data);
  WriteIfChanged(setup, "DefaultLog", f.default_log);
  WriteIfChanged(setup, "BackupDirectory", f.backup);
  WriteIfChanged(setup, "Version", product_version);
  platform::RegistryKey server = *store.OpenKey(base + "\\MSSQLServer", true);
  WriteIfChanged(server, "BackupDirectory", f.backup);
  WriteIfChanged(server, "DefaultData", f.default_data);
  WriteIfChanged(server, "DefaultLog", f.default_log);
  return f;
}

void RecordTcpPort(const std::string& id, int port) {
  platform::KeyStore store = platform::KeyStore::Machine();
  platform::RegistryKey tcp =
      *store.OpenKey(std::string(kRoot) + "\\" + id + "\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll", true);
  WriteIfChanged(tcp, "TcpPort", std::to_string(port));
  WriteIfChanged(tcp, "TcpDynamicPorts", "");
}

}  // namespace standin::server
