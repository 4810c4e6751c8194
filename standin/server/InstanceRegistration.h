#pragma once
// Registers the instance in the machine key store as SQL Server's setup does, so that
// xp_regread and the agent find its folders:
//
//   SOFTWARE\Microsoft\Microsoft SQL Server\Instance Names\SQL   <instance> = <id>
//   SOFTWARE\Microsoft\Microsoft SQL Server\<id>\Setup            SQLDataRoot, SQLPath,
//                                                                  DefaultData, DefaultLog,
//                                                                  BackupDirectory, Version
//   SOFTWARE\Microsoft\Microsoft SQL Server\<id>\MSSQLServer      BackupDirectory,
//                                                                  DefaultData, DefaultLog
//   ...\<id>\MSSQLServer\SuperSocketNetLib\Tcp\IPAll              TcpPort, TcpDynamicPorts
//                                                                  (RecordTcpPort)
//
// <id> is "MSSQL.<n>" for product version 9 and below (the first n no other instance
// holds), "MSSQL<major>.<instance>" above. An instance already registered keeps its id.
// The folders Data and Backup under the data folder are created.
#include <string>

namespace standin::server {

struct InstanceFolders {
  std::string id;
  std::string data_root;
  std::string default_data;
  std::string default_log;
  std::string backup;
};

// Throws platform::KeyStoreError or std::filesystem::filesystem_error on failure.
InstanceFolders RegisterInstance(const std::string& instance_name, const std::string& data_dir,
                                 const std::string& product_version);

// Records the port the instance listens on as a fixed port (TcpPort, TcpDynamicPorts
// emptied), so that clients of this machine reach "(local)" or "(local)\inst" by name.
// Throws platform::KeyStoreError on failure.
void RecordTcpPort(const std::string& id, int port);

}  // namespace standin::server
