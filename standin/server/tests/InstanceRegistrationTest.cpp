/*
 * Tests RegisterInstance and RecordTcpPort, reading back through platform::KeyStore::Machine what
 * they wrote. The fixture points ARKWELL_REGISTRY_DIR at a temporary folder per process and
 * empties it before and after each test, so instance ids start fresh.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/KeyStore.h"
#include "standin/server/InstanceRegistration.h"

namespace standin::server {
namespace {

class InstanceRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the path keeps test processes running at the same time out of each other's
    // folders.
    root_ = ::testing::TempDir() + "/standin-registry-" + std::to_string(::getpid());
    // Clearing leftovers is what lets the first registration below expect MSSQL.1.
    std::filesystem::remove_all(root_);
    ::setenv("ARKWELL_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ARKWELL_REGISTRY_DIR");
    std::filesystem::remove_all(root_);
  }
  std::string root_;
};

TEST_F(InstanceRegistrationTest, WritesWhatSetupWritesAndKeepsIdsStable) {
  // Version 9 instances get numbered ids in order, re-registering a name returns its old id, and a
  // 10.50 instance gets "MSSQL10." plus its name.
  InstanceFolders first = RegisterInstance("MSSQLSERVER", root_ + "/a", "9.00.1399.06");
  EXPECT_EQ(first.id, "MSSQL.1");
  EXPECT_EQ(RegisterInstance("OTHER", root_ + "/b", "9.00.1399.06").id, "MSSQL.2");
  EXPECT_EQ(RegisterInstance("MSSQLSERVER", root_ + "/a", "9.00.1399.06").id, "MSSQL.1");
  EXPECT_EQ(RegisterInstance("NEWER", root_ + "/c", "10.50.1600.1").id, "MSSQL10.NEWER");

  platform::KeyStore store = platform::KeyStore::Machine();
  auto names = store.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL", false);
  ASSERT_TRUE(names);
  // The lookup uses the lowercase name yet finds the value stored for "MSSQLSERVER".
  EXPECT_EQ(names->ReadString("mssqlserver"), "MSSQL.1");  // names ignore case
  auto setup = store.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\Setup", false);
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->ReadString("SQLDataRoot"), root_ + "/a");
  // Data and log default to the same <root>/Data folder, while backups go to <root>/Backup, which
  // is also created on disk.
  EXPECT_EQ(setup->ReadString("DefaultData"), root_ + "/a/Data");
  EXPECT_EQ(setup->ReadString("DefaultLog"), root_ + "/a/Data");
  EXPECT_EQ(setup->ReadString("BackupDirectory"), root_ + "/a/Backup");
  auto server = store.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL.1\\MSSQLServer", false);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->ReadString("BackupDirectory"), root_ + "/a/Backup");
  EXPECT_TRUE(std::filesystem::is_directory(first.backup));
}

TEST_F(InstanceRegistrationTest, RecordsTheListeningPortWhereClientsLookItUp) {
  InstanceFolders folders = RegisterInstance("INST", root_ + "/a", "10.50.1600.1");
  RecordTcpPort(folders.id, 50123);
  // The second call overwrites the first port.
  RecordTcpPort(folders.id, 50124);  // a restart on another port replaces it

  platform::KeyStore store = platform::KeyStore::Machine();
  auto tcp = store.OpenKey(
      "SOFTWARE\\Microsoft\\Microsoft SQL Server\\MSSQL10.INST\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll", false);
  ASSERT_TRUE(tcp);
  EXPECT_EQ(tcp->ReadString("TcpPort"), "50124");
  // Only a fixed port is recorded, and the dynamic port value is left empty.
  EXPECT_EQ(tcp->ReadString("TcpDynamicPorts"), "");
}

}  // namespace
}  // namespace standin::server
