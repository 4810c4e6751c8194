#include "jobs/tasks/BackupClient.h"

#include <gtest/gtest.h>

#include "jobs/tasks/TaskSteps.h"

namespace jobs {
namespace {

TEST(AgentCall, TheTemplateStatementEscapesIdAndNameForTheParserAndTheLiteral) {
  EXPECT_EQ(AgentCall("AddTemplate", {"{ID}", "Night \"A\" o'clock #1", "0A1B"}),
            "master..backupcommand 'AddTemplate \"{ID}\", \"Night #\"A#\" o''clock ##1\", \"0A1B\"'");
  EXPECT_EQ(AgentCall("backup", {"0A1B"}), "master..backupcommand 'backup \"0A1B\"'");
  EXPECT_EQ(AgentCall("GetVersion", {}), "master..backupcommand 'GetVersion'");
}

TEST(BackupClientLayout, EachActionHasItsTitleAndRows) {
  TBackupClient client;
  client.Name = "Nightly";
  client.BackupType = btDifferential;
  client.FJobSlots[0].FBackupType = btFull;
  client.FJobSlots[0].FJobName = "Full job";
  client.FJobSlots[2].FBackupType = btLog;
  client.FJobSlots[2].FJobName = "Log job";
  struct Case {
    TBackupAction action;
    bool saveTemplate;
    TTaskLayout expected;
    int backupType = btDifferential;
  };
  const std::vector<Case> cases = {
      {baBackup, false, {"Back Up", {"Performing diff backups", "Updating SQL Server Information"}}},
      {baBackup, true,
       {"Back Up", {"Performing diff backups", "Saving to template", "Updating SQL Server Information"}}},
      {baRestore, true, {"Restore", {"Restoring backups", "Updating SQL Server Information"}}},
      {baCreateJobs, false, {"Job Creation", {"Creating job Full job", "Creating job Log job", "Updating job information"}}},
      {baStopJob, false, {"Stop job", {"Stopping job Log job", "Updating job information"}}, btLog},
      {baDeleteTemplate, false, {"Template Deletion", {"Deleting Template Nightly", "Updating Template Information"}}},
      {baLogShipping, false,
       {"Back Up",
        {"Backing up source database", "Restoring database to destination server", "Creating backup job",
         "Creating restore job"}}},
  };
  for (const Case& c : cases) {
    client.FAction = c.action;
    client.BackupType = c.backupType;
    client.FOptions.clear();
    if (c.saveTemplate) client.FOptions.insert(coSaveAsTemplate);
    const TTaskLayout layout = client.Layout();
    EXPECT_EQ(layout.Title, c.expected.Title) << c.action;
    EXPECT_EQ(layout.Steps, c.expected.Steps) << c.action;
  }
}

TEST(BackupClient, ExecuteOutsideAServerListIsRefused) {
  TBackupClient client;
  EXPECT_THROW(client.Execute(), std::logic_error);
  EXPECT_FALSE(client.IsWorkerRunning());
}

}  // namespace
}  // namespace jobs
