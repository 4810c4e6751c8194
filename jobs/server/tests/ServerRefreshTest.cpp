/*
 * Tests the free helpers of the server refresh: verb and payload from job step commands, the order
 * of database pictures, and the default backup folder. It also tests the one path of Refresh that
 * needs no server at all, where it finds FBusy already set.
 */
#include <gtest/gtest.h>

#include "jobs/server/ServerInfo.h"
#include "jobs/server/ServerRefresh.h"

namespace jobs {
namespace {

// The verb keeps its leading apostrophe and is upper-cased. The payload is the upper-cased text
// between the two double quotes, so "'restore \"ff00\"'" gives "'RESTORE" and "FF00". A command
// that doesn't call backupcommand gives two empty strings.
TEST(ServerRefresh, JobStepCommandsGiveVerbAndPayload) {
  const struct {
    const char* command;
    const char* verb;
    const char* payload;
  } cases[] = {
      {"EXECUTE master..backupcommand 'backup \"0A1B\"'", "'BACKUP", "0A1B"},
      {"exec master..BackupCommand   'restore \"ff00\"' , @rc OUTPUT", "'RESTORE", "FF00"},
      {"EXECUTE master..backupcommand 'backup'", "", ""},             // no quote at all
      {"EXECUTE master..backupcommand 'backup \"0A1B", "'BACKUP", ""},  // no second quote
      {"EXEC msdb..sp_start_job \"x\"", "", ""},                        // another program's step
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetJobCommandVerb(c.command), c.verb) << c.command;
    EXPECT_EQ(GetJobCommandPayload(c.command), c.payload) << c.command;
  }
}

// Each flag is set on top of the previous ones and changes the picture. So read-only outranks
// restoring, and emergency outranks read-only.
TEST(ServerRefresh, DatabasePicturesInTheirOrder) {
  TDatabaseProperties d;
  EXPECT_EQ(GetDatabaseImageIndex(d), 7);
  d.IsRestoring = true;
  EXPECT_EQ(GetDatabaseImageIndex(d), 11);
  d.IsReadOnly = true;
  EXPECT_EQ(GetDatabaseImageIndex(d), 8);
  d.IsEmergency = true;
  EXPECT_EQ(GetDatabaseImageIndex(d), 9);
}

// A non-empty BackupDirectory comes back exactly as written. An empty one gives "BACKUP" beside
// the data folder, so "/var/opt/sqlserver/Data" yields "/var/opt/sqlserver/BACKUP".
TEST(ServerRefresh, TheDefaultBackupFolderIsTheServersOwnAsWrittenElseBackupBesideTheData) {
  TServerProperties facts;
  facts.DataDirectory = "/var/opt/sqlserver/Data";
  facts.BackupDirectory = "/var/opt/sqlserver/Backup";
  EXPECT_EQ(DefaultBackupFolder(facts), "/var/opt/sqlserver/Backup");
  facts.BackupDirectory.clear();
  EXPECT_EQ(DefaultBackupFolder(facts), "/var/opt/sqlserver/BACKUP");
}

// Refresh finds FBusy already set and returns true at once. It only clears FErrorText and stamps
// FLastFullRefresh; the busy flag, FRefreshed and the state are left as they were.
TEST(ServerRefresh, ASecondRefreshWhileOneRunsChangesOnlyTheErrorTextAndTheTime) {
  auto server = std::make_unique<TServerInfo>();
  server->FErrorText = "E0:old";
  server->FBusy = true;  // as if another thread refreshed
  EXPECT_TRUE(server->Refresh(rkAll));
  EXPECT_EQ(server->FErrorText, "");
  EXPECT_GT(server->FLastFullRefresh, 0);
  EXPECT_TRUE(server->FBusy);
  EXPECT_FALSE(server->FRefreshed);
  EXPECT_EQ(server->State(), ssUnknown);
}

}  // namespace
}  // namespace jobs
