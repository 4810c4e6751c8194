// The engines against the real stand-in through libtapster.so: a chain of backups restored
// under another name, encryption, verification, the file list and header, the rules of a
// backup run, jobs that wait for each other on one database, and what a second local user
// who may write a backup folder can do there.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "agent/engine/BackupEngine.h"
#include "agent/engine/BackupServer.h"
#include "agent/Messages.h"
#include "agent/engine/RestoreEngine.h"
#include "agent/reply/TableReply.h"
#include "agent/engine/VerifyEngine.h"
#include "agent/tests/AgentTestFolders.h"
#include "agent/tests/EngineFixture.h"
#include "jobs/model/JobPassword.h"
#include "jobs/history/LogStorage.h"
#include "jobs/history/tests/RetentionFixture.h"
#include "jobs/sql/SqlConnection.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/util/SystemHelpers.h"
#include "pipes/tests/support/TestUser.h"
#include "platform/Files.h"
#include "standin/testing/StandinServer.h"

namespace agent {
namespace {

namespace fs = std::filesystem;

// A file system of its own (tmpfs) that a test can fill to the last byte; unmounted when
// the object goes. Mounting needs root; a test without it is skipped.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& Folder) : FFolder(Folder) {
    fs::create_directories(Folder);
    FMounted = ::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  const std::string& Folder() const { return FFolder; }
  // Takes every free byte, so that the next write of any size fails with ENOSPC.
  void Fill() {
    const int fd = ::open((FFolder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }

 private:
  std::string FFolder;
  bool FMounted = false;
};

std::string Content(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A local user without privileges, acting in a child process. Action may only make system
// calls: it runs in a fork of a process with threads. Needs root.
class OtherUser {
 public:
  OtherUser() : FUser(pipes::test_support::EnsureTestUser()) {}
  bool Exists() const { return FUser != nullptr; }
  // Folder and the folders above it: Folder belongs to the user, the others let it pass.
  void Owns(const std::string& Folder) const {
    fs::create_directories(Folder);
    ASSERT_EQ(::chown(Folder.c_str(), FUser->pw_uid, FUser->pw_gid), 0);
    for (fs::path above = fs::path(Folder).parent_path();
         (fs::status(above).permissions() & fs::perms::others_exec) == fs::perms::none; above = above.parent_path())
      fs::permissions(above, fs::perms::others_exec, fs::perm_options::add);
  }
  // True when Action succeeded as the user.
  bool Does(const std::function<bool()>& Action) const {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(FUser->pw_gid) != 0 || ::setuid(FUser->pw_uid) != 0) ::_exit(3);
      ::_exit(Action() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  const struct passwd* FUser;
};

// A file of root's that no backup may write: what a planted link points at.
std::string RootOnlyFile(const std::string& Path) {
  std::ofstream(Path) << "root's own file";
  fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write);
  return Path;
}

class EngineTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    server_->FOptions.BackupFolder = Backups();
  }

  std::string Backups() const { return folders_ / "backups"; }

  using EngineFixture::BackupJob;
  std::unique_ptr<jobs::TBackupInfo> BackupJob(const std::string& database, int type, const std::string& pattern) {
    return BackupJob(database, type, Backups(), pattern);
  }
  // The msdb backup sets of Database, oldest first: start and finish times as text.
  std::vector<std::pair<std::string, std::string>> BackupSets(const std::string& database) {
    jobs::SqlQuery query(*connection_);
    query.SetSQL("SELECT CONVERT(varchar(30), backup_start_date, 121), CONVERT(varchar(30), backup_finish_date, 121) "
                 "FROM msdb..backupset WHERE database_name = '" + database + "' ORDER BY backup_set_id");
    query.Open();
    std::vector<std::pair<std::string, std::string>> sets;
    for (; !query.Eof(); query.Next()) sets.emplace_back(query.Field(0).AsString(), query.Field(1).AsString());
    return sets;
  }
  // A full backup followed by a chain of further files, restored into Copy: its rows.
  int RestoreChain(const std::string& database, const std::string& copy, const std::vector<std::pair<std::string, int>>& files,
                   std::string& report) {
    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    for (const auto& [file, type] : files) {
      auto& entry = AddRestore(restore, file, type, copy);
      if (&entry == restore.FRestoreFiles.Items(0)) MoveFilesOf(entry, database, copy);
    }
    if (!Restore(restore, report)) return -1;
    return Count(copy);
  }

  // The "Info" answers of served jobs, by the job's file-name pattern.
  struct Answers {
    std::mutex lock;
    std::condition_variable arrived;
    std::map<std::string, std::pair<int, std::string>> byJob;  // code and text

    bool Has(const std::string& job) {
      std::lock_guard<std::mutex> guard(lock);
      return byJob.count(job) > 0;
    }
    // Waits until every job named has answered; false after a minute.
    bool AwaitAll(std::initializer_list<const char*> jobs) {
      std::unique_lock<std::mutex> guard(lock);
      return arrived.wait_for(guard, std::chrono::seconds(60), [&] {
        for (const char* job : jobs)
          if (!byJob.count(job)) return false;
        return true;
      });
    }
  };
  // A backup job of one database served on its own thread, already in the job list.
  TBackupServer* ServedBackup(Answers& answers, const std::string& database, const std::string& pattern) {
    auto job = std::make_unique<TBackupServer>(
        *context_, [&answers, pattern](pipes::TDataInfo&, pipes::TMessageKind, int code, const std::string& text) {
          std::lock_guard<std::mutex> guard(answers.lock);
          answers.byJob[pattern] = {code, text};
          answers.arrived.notify_all();
          return true;
        });
    job->FAction = jobs::baBackup;
    job->BackupFolder = Backups();
    job->BackupFilename = pattern;
    auto* entry = job->FDatabases.Add();
    entry->DatabaseName = database;
    entry->Selected = true;
    TBackupServer* served = job.get();
    std::lock_guard<std::mutex> guard(server_->DataLock());
    server_->FOperations->Add(std::move(job));
    return served;
  }
  // A served job, started and seen moving data.
  TBackupServer* StartedBackup(TBackupServer* job) {
    job->CompressionLevel = 2;  // the slowest choice: the backup lasts while the test acts
    job->Execute();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (job->RunProperties().Processed == 0 && !job->ThreadEnded() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::yield();
    return job;
  }
  // What the release timer does for one ended job: it leaves the list and is freed.
  void Release(TBackupServer* job) {
    job->WaitFor();
    std::lock_guard<std::mutex> guard(server_->DataLock());
    for (int i = 0; i < server_->FOperations->Count(); ++i)
      if (server_->FOperations->Items(i) == job) server_->FOperations->Delete(i);
  }
  std::string DatabaseOf(TBackupServer* job) {
    std::lock_guard<std::mutex> guard(server_->DataLock());
    return job->RunProperties().DatabaseName;
  }

};

TEST_F(EngineTest, AChainOfBackupsRestoresUnderAnotherNameWithMove) {
  CreateDatabase("Sales", 5);
  std::string report;
  auto full = BackupJob("Sales", jobs::btFull, "sales_full");
  full->CompressionLevel = 2;
  full->VerifyFile = true;
  ASSERT_TRUE(Backup(*full, report)) << report;
  EXPECT_NE(report.find("Backing up Sales ("), std::string::npos) << report;
  EXPECT_NE(report.find("Validating files:"), std::string::npos) << report;
  EXPECT_NE(report.find("Arkwell process ended."), std::string::npos) << report;
  AddRows("Sales", 5, 3);
  auto differential = BackupJob("Sales", jobs::btDifferential, "sales_diff");
  differential->UseCompression = false;
  ASSERT_TRUE(Backup(*differential, report)) << report;
  AddRows("Sales", 8, 2);
  auto log = BackupJob("Sales", jobs::btLog, "sales_log");
  ASSERT_TRUE(Backup(*log, report)) << report;

  const auto rows = BackupRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].BackupType, "D");
  EXPECT_EQ(rows[1].BackupType, "I");
  EXPECT_EQ(rows[2].BackupType, "L");
  EXPECT_EQ(rows[0].Verified, 1);
  for (const auto& row : rows) {
    EXPECT_EQ(row.ReturnCode, 0) << row.ReturnInfo;
    EXPECT_FALSE(row.BackupSetUUID.empty());
    EXPECT_EQ(row.BackupSetUUID.find(' '), std::string::npos);
    EXPECT_NE(row.LastLSN, "0");
    // The report gives the sizes the history keeps, rounded alike.
    EXPECT_NE(row.ReturnInfo.find(msg::kDatabaseSize + jobs::FormatSizeKB(static_cast<double>(row.DataSize))),
              std::string::npos) << row.ReturnInfo;
    EXPECT_NE(row.ReturnInfo.find(msg::kCompressedSize + jobs::FormatSizeKB(static_cast<double>(row.CompressedSize))),
              std::string::npos) << row.ReturnInfo;
  }
  EXPECT_GT(rows[0].DataSize, 0);
  EXPECT_EQ(rows[1].CompressionLevel, -1);

  // The file list names the logical files to move.
  pugi::xml_document list;
  std::string message;
  int code = 1;
  ASSERT_TRUE(RestoreFileList(*context_, list, Backups() + "/sales_full.akb", "", message, code)) << message;
  const TReplyTable files = ReadTableReply(SaveTableReply(list, TReplyLayout::Compact));
  ASSERT_EQ(files.Records.size(), 2u);
  ASSERT_EQ(files.Fields.size(), 5u);
  EXPECT_EQ(files.Fields[0].Name, "LogicalName");
  // A reader whose caller has stopped reads no block and says so.
  const std::atomic<bool> stopped{true};
  for (const auto reader : {&RestoreFileList, &RestoreHeader}) {
    pugi::xml_document none;
    code = 0;
    EXPECT_FALSE(reader(*context_, none, Backups() + "/sales_full.akb", "", message, code, &stopped));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(message, msg::kReadingStopped);
  }

  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  auto& first = AddRestore(restore, Backups() + "/sales_full.akb", jobs::btFull, "SalesCopy");
  for (const auto& record : files.Records) {
    const std::string logical = std::get<std::string>(record[0]);
    auto* target = first.FMoveTargets.Add()->Files.Add();
    target->LogicalName = logical;
    target->PhysicalName = folders_ / (logical + "_copy.db");
  }
  AddRestore(restore, Backups() + "/sales_diff.akb", jobs::btDifferential, "SalesCopy");
  AddRestore(restore, Backups() + "/sales_log.akb", jobs::btLog, "SalesCopy");
  ASSERT_TRUE(Restore(restore, report)) << report;
  EXPECT_NE(report.find("Restoring SalesCopy ("), std::string::npos) << report;
  EXPECT_NE(report.find("Arkwell Restore process ended."), std::string::npos) << report;
  EXPECT_EQ(Count("SalesCopy"), 10);

  // Every restore, the log restore included, has its msdb row fixed and found.
  const auto restores = RestoreRows();
  ASSERT_EQ(restores.size(), 3u);
  for (const auto& row : restores) {
    EXPECT_EQ(row.ReturnCode, 0) << row.ReturnInfo;
    EXPECT_GT(row.MSDBRestoreHistoryID, 0);
  }
  EXPECT_NE(restores[2].MSDBRestoreHistoryID, restores[0].MSDBRestoreHistoryID);
  jobs::SqlQuery named(*connection_);
  named.SetSQL("SELECT COUNT(*) FROM msdb..backupmediafamily WHERE logical_device_name = 'Norvale Arkwell'");
  named.Open();
  EXPECT_EQ(named.Field(0).AsInteger(), 6);  // three backups and three restores

  // The header of the full backup.
  pugi::xml_document header;
  ASSERT_TRUE(RestoreHeader(*context_, header, Backups() + "/sales_full.akb", "", message, code)) << message;
  const TReplyTable head = ReadTableReply(SaveTableReply(header, TReplyLayout::Compact));
  ASSERT_EQ(head.Records.size(), 1u);
  EXPECT_EQ(std::get<std::string>(head.Records[0][1]), "D");
  EXPECT_EQ(std::get<std::string>(head.Records[0][2]), rows[0].BackupSetUUID);
  EXPECT_EQ(std::get<std::string>(head.Records[0][8]), "Sales");
}

TEST_F(EngineTest, AnEncryptedBackupRestoresOnlyWithItsPassword) {
  CreateDatabase("Vault", 4);
  std::string report;
  auto job = BackupJob("Vault", jobs::btFull, "vault");
  job->UseEncryption = true;
  job->EncryptionType = 1;
  job->Password = jobs::ProtectJobPassword(jobs::AgentPublicKey(), "s3cret");
  ASSERT_TRUE(Backup(*job, report)) << report;
  const std::string file = Backups() + "/vault.akb";

  pugi::xml_document list;
  std::string message;
  int code = 0;
  EXPECT_FALSE(RestoreFileList(*context_, list, file, "wrong", message, code));
  EXPECT_EQ(code, codec::spBadPassword);

  for (const char* password : {"wrong", "s3cret"}) {
    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    auto& entry = AddRestore(restore, file, jobs::btFull, "VaultCopy");
    entry.FEncryption = 1;
    entry.FPassword = jobs::ProtectJobPassword(jobs::AgentPublicKey(), password);
    auto* target = entry.FMoveTargets.Add();
    for (const char* logical : {"Vault", "Vault_log"}) {
      auto* move = target->Files.Add();
      move->LogicalName = logical;
      move->PhysicalName = folders_ / (std::string(logical) + "_copy.db");
    }
    const bool restored = Restore(restore, report);
    EXPECT_EQ(restored, std::string(password) == "s3cret") << report;
  }
  EXPECT_EQ(Count("VaultCopy"), 4);
  const auto rows = RestoreRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ReturnCode, -1);
  EXPECT_EQ(rows[1].ReturnCode, 0);
}

TEST_F(EngineTest, EncryptionWithoutAPasswordIsRefusedForEveryKeyType) {
  CreateDatabase("Open", 2);
  for (int keyType : {0, 1}) {
    auto job = BackupJob("Open", jobs::btFull, "open_" + std::to_string(keyType));
    job->UseEncryption = true;
    job->EncryptionType = keyType;
    std::string report;
    EXPECT_FALSE(Backup(*job, report)) << keyType;
    EXPECT_EQ(report.rfind("Encryption is chosen for this backup but no password is given.", 0), 0u) << report;
    EXPECT_FALSE(fs::exists(Backups() + "/open_" + std::to_string(keyType) + ".akb")) << keyType;
  }
  EXPECT_TRUE(BackupSets("Open").empty());
  EXPECT_TRUE(BackupRows().empty());
}

// A log backup that keeps nothing older than its run, into a folder of its own: the
// newest full, its differential and the logs since stay and restore the database; what
// they replace goes; the other database's file, an unreadable file and the agent's
// default folder are not touched, and the report says what went and what stayed.
TEST_F(EngineTest, APurgeKeepsTheChainThatRestoresToItsWindowAndNothingOfOthers) {
  CreateDatabase("Chain", 2);
  CreateDatabase("Other", 1);
  const std::string folder = folders_ / "chain-folder";
  const auto backup = [&](const std::string& database, int type, const std::string& name) {
    auto job = BackupJob(database, type, folder, name);
    std::string report;
    EXPECT_TRUE(Backup(*job, report)) << report;
    return folder + "/" + name + ".akb";
  };
  const std::string f1 = backup("Chain", jobs::btFull, "f1");
  AddRows("Chain", 2, 1);
  const std::string l1 = backup("Chain", jobs::btLog, "l1");
  const std::string f2 = backup("Chain", jobs::btFull, "f2");
  AddRows("Chain", 3, 1);
  const std::string l2 = backup("Chain", jobs::btLog, "l2");
  const std::string d2 = backup("Chain", jobs::btDifferential, "d2");
  AddRows("Chain", 4, 1);
  const std::string l3 = backup("Chain", jobs::btLog, "l3");
  const std::string other = backup("Other", jobs::btFull, "other");
  std::ofstream(folder + "/notes.akb") << "not a backup";
  fs::create_directories(Backups());
  fs::copy_file(f1, Backups() + "/f1_copy.akb");
  // The purge keeps the second before its run: every file above must have started earlier.
  for (const double made = jobs::Now(); jobs::Now() < made + 1.5 / 86400;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto& entry : fs::directory_iterator(folder))
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  AddRows("Chain", 5, 1);

  auto job = BackupJob("Chain", jobs::btLog, folder, "l4");
  job->BackupDelete = true;
  job->BackupDeleteHours = 0;
  job->BackupDeleteOptions = 0;  // hours
  std::string report;
  ASSERT_TRUE(Backup(*job, report)) << report;
  // Each deletion names the rule that let the file go and the file that replaced it, in the
  // report and in the history row the History view shows.
  const std::string olderFull = " (an older full backup: every restore to a point of the retention period starts from ";
  const std::string logBefore =
      " (a log backup that ends before every restore to a point of the retention period begins: they start from ";
  const std::vector<std::string> deletions = {"Deleted old backup file: " + f1 + olderFull + f2 + ")\r\n",
                                              "Deleted old backup file: " + l1 + logBefore + d2 + ")\r\n",
                                              "Deleted old backup file: " + l2 + logBefore + d2 + ")\r\n"};
  const std::string recorded = BackupRows().back().ReturnInfo;
  for (const std::string& line : deletions) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    EXPECT_NE(recorded.find(line), std::string::npos) << line << "\n" << recorded;
  }
  for (const std::string& gone : {f1, l1, l2}) EXPECT_FALSE(fs::exists(gone)) << gone;
  for (const std::string& kept : {f2, d2, l3, other, folder + "/notes.akb", folder + "/l4.akb", Backups() + "/f1_copy.akb"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_NE(report.find("Kept old backup file: " + f2 + " (the full backup that restores to the start of the retention period)"),
            std::string::npos) << report;
  EXPECT_NE(report.find("Kept old backup file: " + d2 + " (the differential backup"), std::string::npos) << report;
  EXPECT_NE(report.find("Kept old backup file: " + folder + "/notes.akb (its backup header cannot be read)"), std::string::npos)
      << report;
  EXPECT_EQ(report.find(other), std::string::npos) << report;
  EXPECT_EQ(report.find("Warning"), std::string::npos) << report;

  EXPECT_EQ(RestoreChain("Chain", "ChainCopy",
                         {{f2, jobs::btFull}, {d2, jobs::btDifferential}, {l3, jobs::btLog}, {folder + "/l4.akb", jobs::btLog}},
                         report),
            Count("Chain"))
      << report;
}

// A chain into a new copy that fails part way (a log missing between two others) leaves no
// copy restoring behind: nothing could use it, and the next try would find its name taken.
// A copy that existed before the run is left as SQL Server leaves it.
TEST_F(EngineTest, AFailedRestoreOfANewCopyLeavesNoDatabaseRestoring) {
  CreateDatabase("Gap", 2);
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Gap", jobs::btFull, "gap_full"), report)) << report;
  for (const char* name : {"gap_l1", "gap_l2", "gap_l3"}) {
    AddRows("Gap", 10 + name[5], 1);
    ASSERT_TRUE(Backup(*BackupJob("Gap", jobs::btLog, name), report)) << report;
  }
  const std::vector<std::pair<std::string, int>> broken{
      {Backups() + "/gap_full.akb", jobs::btFull}, {Backups() + "/gap_l1.akb", jobs::btLog}, {Backups() + "/gap_l3.akb", jobs::btLog}};
  EXPECT_EQ(RestoreChain("Gap", "GapCopy", broken, report), -1);
  EXPECT_NE(report.find("which is too recent to apply to the database"), std::string::npos) << report;
  EXPECT_NE(report.find("The new database GapCopy was left restoring by the failed restore and has been removed."),
            std::string::npos)
      << report;
  jobs::SqlQuery query(*connection_);
  query.SetSQL("SELECT count(*) FROM master..sysdatabases WHERE name = 'GapCopy'");
  query.Open();
  EXPECT_EQ(query.Field(0).AsInteger(), 0);
  // The whole chain restores under the same name afterwards.
  std::vector<std::pair<std::string, int>> whole = broken;
  whole.insert(whole.begin() + 2, {Backups() + "/gap_l2.akb", jobs::btLog});
  EXPECT_EQ(RestoreChain("Gap", "GapCopy", whole, report), Count("Gap")) << report;
}

// The restore side's purge of moved files keeps the same promise, for the database its
// files come from: the chain into the window stays, what it replaced goes, another
// database's files and files of the same name from another server stay.
TEST_F(EngineTest, ThePurgeOfMovedFilesKeepsTheChainOfTheSourceDatabase) {
  CreateDatabase("Shipped", 2);
  auto full = BackupJob("Shipped", jobs::btFull, "shipped_full");
  std::string report;
  ASSERT_TRUE(Backup(*full, report)) << report;
  const std::string moved = folders_ / "moved";
  fs::create_directories(moved);
  const double today = jobs::Now();
  const auto shipped = retention_fixture::History("Shipped", "PRIMARY", std::floor(today) - 20, 10, 12);
  const auto elsewhere = retention_fixture::History("Shipped", "ELSEWHERE", std::floor(today) - 30, 8, 12);
  for (const auto* history : {&shipped, &elsewhere})
    for (const auto& b : *history) retention_fixture::WriteBackupFile(moved, {(history == &shipped ? "a_" : "b_") + b.Name, b.Header});

  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  auto& entry = AddRestore(restore, Backups() + "/shipped_full.akb", jobs::btFull, "ShippedCopy");
  MoveFilesOf(entry, "Shipped", "ShippedCopy");
  entry.FDatabaseName = "Shipped";
  entry.FServerName = "primary";
  restore.MoveTo = true;
  restore.MoveToFolder = moved;
  restore.RestoreDelete = true;
  restore.RestoreDeleteHours = 3;
  restore.RestoreDeleteOptions = 1;  // days
  ASSERT_TRUE(Restore(restore, report)) << report;
  EXPECT_TRUE(fs::exists(moved + "/shipped_full.akb"));

  // The newest full of day 7, the differential of day 9 and its log stay.
  std::vector<retention_fixture::Backup> left;
  for (const auto& b : shipped)
    if (fs::exists(moved + "/a_" + b.Name)) left.push_back(b);
  ASSERT_EQ(left.size(), 3u) << report;
  EXPECT_EQ(left[0].Header.BackupType, "D");
  EXPECT_EQ(left[1].Header.BackupType, "I");
  EXPECT_EQ(left[2].Header.BackupType, "L");
  EXPECT_TRUE(retention_fixture::Restores(left, left[2].Time()));
  EXPECT_NE(report.find("Deleted old backup file: " + moved + "/a_" + shipped.front().Name), std::string::npos) << report;
  for (const auto& b : elsewhere) EXPECT_TRUE(fs::exists(moved + "/b_" + b.Name)) << b.Name;
}

TEST_F(EngineTest, AReplaceFromADamagedFileLeavesTheExistingDatabaseAlone) {
  CreateWideDatabase("Precious", 9);  // about 2 MB: more than one chunk
  AddRows("Precious", 1, 4);
  struct Case {
    bool compressed;
    const char* reason;  // who finds the damage: the server's checksum, or the codec
  } cases[] = {{false, "Damage to the backup set was detected."}, {true, "Decompression error."}};
  for (const Case& c : cases) {
    auto job = BackupJob("Precious", jobs::btFull, "precious");
    job->UseCompression = c.compressed;
    job->OverwriteExistFile = true;
    std::string report;
    ASSERT_TRUE(Backup(*job, report)) << report;
    const std::string file = Backups() + "/precious.akb";
    {
      std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
      bytes.seekp(static_cast<std::streamoff>(fs::file_size(file) - 4096));  // in the last chunk
      bytes.write("garbage!garbage!garbage!", 24);
    }
    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    AddRestore(restore, file, jobs::btFull, "Precious");
    EXPECT_FALSE(Restore(restore, report));
    EXPECT_NE(report.find("The backup file cannot be read through; the existing database was not replaced.\r\n"
                          "Validating files:\r\n" + file),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(c.reason), std::string::npos) << report;
    EXPECT_EQ(Count("Precious"), 5);
    EXPECT_EQ(RestoreRows().back().ReturnCode, -1);
    EXPECT_NE(RestoreRows().back().ReturnInfo.find(c.reason), std::string::npos);
  }
}

TEST_F(EngineTest, ABackupFileStaysInsideAFullBackupFolder) {
  CreateDatabase("Inside", 1);
  struct Case {
    std::string folder, pattern;
    const char* refusal;  // nullptr: the file is written below the folder
  };
  const std::vector<Case> cases = {
      {Backups(), "../escaped", "The backup file name must stay inside its folder. File name: (../escaped)"},
      {Backups(), "sub/../../escaped", "The backup file name must stay inside its folder."},
      {"", "/tmp/escaped", "The backup folder must be a full path. Folder: ()"},
      {"relative", "escaped", "The backup folder must be a full path. Folder: (relative)"},
      {Backups(), folders_ / "escaped", nullptr},
  };
  for (const Case& c : cases) {
    auto job = BackupJob("Inside", jobs::btFull, c.pattern);
    job->BackupFolder = c.folder;
    std::string report;
    EXPECT_EQ(Backup(*job, report), c.refusal == nullptr) << c.pattern << ": " << report;
    if (c.refusal) {
      EXPECT_EQ(report.rfind(c.refusal, 0), 0u) << report;
    }
  }
  EXPECT_FALSE(fs::exists(folders_ / "escaped.akb"));
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_FALSE(fs::exists("/tmp/escaped.akb"));
  EXPECT_TRUE(fs::exists(Backups() + "/" + (folders_ / "escaped.akb")));
}

TEST_F(EngineTest, ABackupRemovesThePartialFilesOfKilledBackupsInItsFolderButNotOfLiveOnes) {
  CreateDatabase("Tidy", 1);
  const std::string folder = folders_ / "job-folder";
  fs::create_directories(folder);
  std::ofstream(folder + "/killed.akb.partial") << "a backup cut short";
  const auto live = platform::ClaimedFile::Claim(folder + "/live.akb.partial", 0600);
  ASSERT_TRUE(live.has_value());
  auto job = BackupJob("Tidy", jobs::btFull, "tidy");
  job->BackupFolder = folder;
  std::string report;
  ASSERT_TRUE(Backup(*job, report)) << report;
  EXPECT_TRUE(fs::exists(folder + "/tidy.akb"));
  EXPECT_FALSE(fs::exists(folder + "/killed.akb.partial"));
  EXPECT_TRUE(fs::exists(folder + "/live.akb.partial"));
}

TEST_F(EngineTest, ARestoreToNoDatabaseNameIsRefused) {
  CreateDatabase("Named", 2);
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Named", jobs::btFull, "named"), report)) << report;
  for (const char* name : {"", "  "}) {
    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    auto& entry = AddRestore(restore, Backups() + "/named.akb", jobs::btFull, name);
    MoveFilesOf(entry, "Named", "Nameless");
    EXPECT_FALSE(Restore(restore, report)) << report;
    EXPECT_NE(report.find("No database is named to restore into."), std::string::npos) << report;
  }
  jobs::SqlQuery query(*connection_);
  query.SetSQL("SELECT COUNT(*) FROM master..sysdatabases WHERE LTRIM(name) = ''");
  query.Open();
  EXPECT_EQ(query.Field(0).AsInteger(), 0);
  EXPECT_FALSE(fs::exists(folders_ / "Nameless_Named.db"));
}

TEST_F(EngineTest, ARestoredCopyListsItsOwnFiles) {
  CreateDatabase("Source", 2);
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Source", jobs::btFull, "source"), report)) << report;
  ASSERT_EQ(RestoreChain("Source", "Copy", {{Backups() + "/source.akb", jobs::btFull}}, report), 2) << report;
  jobs::SqlQuery query(*connection_);
  query.SetSQL("SELECT rtrim(filename) FROM Copy..sysfiles ORDER BY fileid");
  query.Open();
  std::vector<std::string> files;
  for (; !query.Eof(); query.Next()) files.push_back(query.Field(0).AsString());
  EXPECT_EQ(files, (std::vector<std::string>{folders_ / "Copy_Source.db", folders_ / "Copy_Source_log.db"}));
}

TEST_F(EngineTest, VerificationOfADamagedFileFails) {
  CreateDatabase("Fragile", 50);
  std::string report;
  auto job = BackupJob("Fragile", jobs::btFull, "fragile");
  ASSERT_TRUE(Backup(*job, report)) << report;
  const std::string file = Backups() + "/fragile.akb";
  {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(428 + 64);
    bytes.write("garbage!garbage!garbage!", 24);
  }
  const auto library = TDeviceLibrary::Bind(TAPSTER_LIBRARY_PATH);
  ASSERT_NE(library, nullptr);
  codec::TAKBFile akb(file, codec::kOpenReadShared, 0, -1, "");
  jobs::TTapsterInterface interface;
  std::string item;
  EXPECT_FALSE(VerifyBackupFile(interface, *library, server_->ConnectionProperties(), akb, file, item));
  EXPECT_EQ(item.rfind("Validating files:\r\n" + file + "\r\n", 0), 0u) << item;
}

// The verification beside a backup judges what the file holds: bytes changed in the file
// after the writer's write of them, before the reader may read them (as a disk that stored
// them wrongly would), fail it; the same backup written cleanly passes. Stored and
// compressed, so that both the server's checksums and the decoder are reached.
TEST_F(EngineTest, AVerificationBesideTheBackupCatchesBytesTheFileGotWrong) {
  CreateWideDatabase("Followed", 11);  // several groups of stored blocks, many compressed chunks
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Followed", jobs::btFull, "followed"), report)) << report;
  std::string stream;
  {
    codec::TAKBFile source(Backups() + "/followed.akb", codec::kOpenReadShared, 0, -1, "");
    std::vector<char> piece(1 << 16);
    for (std::int64_t got; (got = source.Read(piece.data(), static_cast<std::int64_t>(piece.size()))) > 0;)
      stream.append(piece.data(), static_cast<size_t>(got));
  }
  const auto library = TDeviceLibrary::Bind(TAPSTER_LIBRARY_PATH);
  ASSERT_NE(library, nullptr);
  constexpr std::int64_t kFirstChunk = codec::kAkbHeaderSize + codec::kAkbDescriptionSize;
  // Chunks stored before the data ends whatever the timing: stored ones on the caller's
  // thread, compressed ones once the pool is full.
  struct Way {
    int Level;
    int Threads;
  };
  for (const Way way : {Way{-1, 1}, Way{0, 4}}) {
    for (bool damaged : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(way.Level) + (damaged ? ", damaged" : ", clean"));
      const std::string file = Backups() + "/followed_again.akb";
      codec::TAKBFile writer(file, codec::kOpenCreate, way.Level, -1, "", way.Threads);
      jobs::TTapsterInterface backup;
      const auto verification =
          TFollowingVerification::Begin(backup, *library, server_->ConnectionProperties(), writer, way.Threads);
      ASSERT_NE(verification, nullptr);
      bool changed = false;
      for (size_t at = 0; at < stream.size(); at += 100000) {
        writer.Write(stream.data() + at, static_cast<std::int64_t>(std::min<size_t>(100000, stream.size() - at)));
        const std::int64_t stored = writer.StoredLength();
        if (damaged && !changed && stored > kFirstChunk + 4096) {
          std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
          bytes.seekp(kFirstChunk + 2048);
          bytes.write("garbage!garbage!garbage!", 24);
          changed = true;
        }
        verification->Extent().Advance(stored);
      }
      writer.Flush();
      verification->Extent().Advance(writer.StoredLength());
      ASSERT_EQ(changed, damaged);
      std::string item;
      EXPECT_EQ(verification->Finish(file, item), !damaged) << item;
      EXPECT_EQ(item.rfind("Validating files:\r\n" + file + "\r\n", 0), 0u) << item;
    }
  }
}

TEST_F(EngineTest, RunRulesExistingFilesSeveralDatabasesAndFailures) {
  CreateDatabase("One", 1);
  CreateDatabase("Two", 1);
  std::string report;
  auto both = BackupJob("One", jobs::btFull, "nightly.akb");
  jobs::TDBOptionInfo* second = both->FDatabases.Add();
  second->DatabaseName = "Two";
  second->Selected = true;
  ASSERT_TRUE(Backup(*both, report)) << report;
  EXPECT_TRUE(fs::exists(Backups() + "/nightly_0.akb"));
  EXPECT_TRUE(fs::exists(Backups() + "/nightly_1.akb"));

  // Without overwrite the file stays and the run ends at that database.
  const auto before = fs::file_size(Backups() + "/nightly_0.akb");
  EXPECT_FALSE(Backup(*both, report));
  EXPECT_NE(report.find("Backup file exists. Will not overwrite. File name: (" + Backups() + "/nightly_0.akb)"),
            std::string::npos)
      << report;
  EXPECT_EQ(fs::file_size(Backups() + "/nightly_0.akb"), before);

  // A failed backup over an existing file keeps the earlier good file.
  auto missing = BackupJob("NoSuchDb", jobs::btFull, "nightly_0.akb");
  missing->OverwriteExistFile = true;
  EXPECT_FALSE(Backup(*missing, report));
  EXPECT_EQ(fs::file_size(Backups() + "/nightly_0.akb"), before);
  EXPECT_FALSE(fs::exists(Backups() + "/nightly_0.akb.partial"));
  const auto rows = BackupRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().ReturnCode, -1);
  EXPECT_EQ(rows.back().DataSize, 0);
  EXPECT_EQ(rows.back().LastLSN, "0");

  // A job without any selected database fails with a clear text.
  auto none = BackupJob("One", jobs::btFull, "none");
  none->FDatabases.Items(0)->Selected = false;
  EXPECT_FALSE(Backup(*none, report));
  EXPECT_NE(report.find("No database is selected"), std::string::npos) << report;

  // A missing device library fails the run with its text.
  context_->Settings.DeviceLibrary = "/nonexistent/libtapster.so";
  EXPECT_FALSE(Backup(*BackupJob("One", jobs::btFull, "nolib"), report));
  EXPECT_EQ(report.rfind("Can't load Tapster.dll.", 0), 0u) << report;
}

TEST_F(EngineTest, AWildcardListRestoresInNameOrderRecoversOnlyAtTheLastAndLeavesOtherDatabasesFiles) {
  CreateDatabase("Ship", 2);
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Ship", jobs::btFull, "ship_full"), report)) << report;
  fs::create_directories(Backups() + "/logs");
  for (int i = 0; i < 2; ++i) {
    AddRows("Ship", 2 + i, 1);
    auto log = BackupJob("Ship", jobs::btLog, "logs/ship_" + std::to_string(i));
    ASSERT_TRUE(Backup(*log, report)) << report;
  }
  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  restore.MoveTo = true;
  restore.MoveToFolder = folders_ / "done";
  auto& full = AddRestore(restore, Backups() + "/ship_full.akb", jobs::btFull, "ShipCopy");
  full.FRecoveryMode = jobs::rmNoRecovery;
  auto* target = full.FMoveTargets.Add();
  for (const char* logical : {"Ship", "Ship_log"}) {
    auto* move = target->Files.Add();
    move->LogicalName = logical;
    move->PhysicalName = folders_ / (std::string(logical) + "_copy.db");
  }
  // A neighbour whose name the mask also matches, as "logshipping_Sales_*" matches Sales_EU's.
  CreateDatabase("ShipEU", 1);
  ASSERT_TRUE(Backup(*BackupJob("ShipEU", jobs::btFull, "logs/ship_eu"), report)) << report;
  AddRestore(restore, Backups() + "/logs/ship_*.akb", jobs::btLog, "ShipCopy").FDatabaseName = "SHIP";
  ASSERT_TRUE(Restore(restore, report)) << report;
  EXPECT_EQ(Count("ShipCopy"), 4);
  const auto rows = RestoreRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].FileName, Backups() + "/logs/ship_0.akb");
  EXPECT_EQ(rows[2].FileName, Backups() + "/logs/ship_1.akb");
  EXPECT_TRUE(fs::exists(folders_ / "done/ship_1.akb"));
  EXPECT_FALSE(fs::exists(Backups() + "/logs/ship_1.akb"));
  EXPECT_TRUE(fs::exists(Backups() + "/logs/ship_eu.akb"));  // left for its own database's job
}

// A log-shipping restore: a log backup that ends where the copy already is (nothing
// changed since the last one) is set aside as applied and the later logs still arrive; a
// missing log stops the run at the file after it, which stays for the next run.
TEST_F(EngineTest, ALogTheCopyAlreadyHoldsIsSetAsideButAGapStopsTheRun) {
  CreateDatabase("Held", 2);
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Held", jobs::btFull, "held_full"), report)) << report;
  jobs::TBackupInfo setUp;
  setUp.FAction = jobs::baRestore;
  auto& full = AddRestore(setUp, Backups() + "/held_full.akb", jobs::btFull, "HeldCopy");
  full.FRecoveryMode = jobs::rmStandby;
  full.FUndoFile = folders_ / "held.undo";
  MoveFilesOf(full, "Held", "HeldCopy");
  ASSERT_TRUE(Restore(setUp, report)) << report;
  ASSERT_EQ(Count("HeldCopy"), 2);

  fs::create_directories(Backups() + "/logs");
  const auto logBackup = [&](const std::string& name) {
    ASSERT_TRUE(Backup(*BackupJob("Held", jobs::btLog, "logs/held_" + name), report)) << report;
  };
  const auto shippingRestore = [&](std::string& text) {
    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    restore.MoveTo = true;
    restore.MoveToFolder = folders_ / "done";
    auto& logs = AddRestore(restore, Backups() + "/logs/held_*.akb", jobs::btLog, "HeldCopy");
    logs.FRecoveryMode = jobs::rmStandby;
    logs.FUndoFile = folders_ / "held.undo";
    return Restore(restore, text);
  };
  logBackup("0");  // nothing changed since the full backup
  AddRows("Held", 2, 1);
  logBackup("1");
  logBackup("2");  // nothing changed again: the last file of the run
  // The share delivers the first log a second time: the copy holds all of it by then.
  fs::copy_file(Backups() + "/logs/held_0.akb", Backups() + "/logs/held_2b.akb");
  ASSERT_TRUE(shippingRestore(report)) << report;
  EXPECT_EQ(Count("HeldCopy"), 3);  // the copy is readable: the standby of the last file holds
  for (const char* name : {"held_0.akb", "held_1.akb", "held_2.akb", "held_2b.akb"}) {
    EXPECT_TRUE(fs::exists(folders_ / ("done/" + std::string(name)))) << name;
    EXPECT_FALSE(fs::exists(Backups() + "/logs/" + name)) << name;
  }
  EXPECT_NE(report.find("The database already holds this log backup; the file is set aside as applied."),
            std::string::npos)
      << report;
  auto rows = RestoreRows();
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& row : rows) EXPECT_EQ(row.ReturnCode, 0) << row.FileName << ": " << row.ReturnInfo;

  AddRows("Held", 3, 1);
  logBackup("3");
  AddRows("Held", 4, 1);
  logBackup("4");
  fs::remove(Backups() + "/logs/held_3.akb");  // lost on its way to the share
  EXPECT_FALSE(shippingRestore(report)) << report;
  EXPECT_NE(report.find("which is too recent to apply to the database"), std::string::npos) << report;
  EXPECT_TRUE(fs::exists(Backups() + "/logs/held_4.akb"));
  EXPECT_EQ(Count("HeldCopy"), 3);
  EXPECT_EQ(RestoreRows().back().ReturnCode, -1);
}

TEST_F(EngineTest, ARestoreOfNoFileFailsButAMaskWithoutMatchesSucceedsEmpty) {
  struct Case {
    const char* name;
    std::vector<std::string> sources;
    bool succeeds;
    const char* reportStart;  // nullptr: the report is empty
  };
  const std::vector<Case> cases = {
      {"no restore file", {}, false, "No backup file is selected for this restore.\r\nArkwell Restore process ended."},
      {"a mask that matches nothing", {Backups() + "/logs/none_*.akb"}, true, nullptr},
  };
  for (const Case& c : cases) {
    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    for (const std::string& source : c.sources) AddRestore(restore, source, jobs::btLog, "Nowhere");
    std::string report = "unset";
    EXPECT_EQ(Restore(restore, report), c.succeeds) << c.name << ": " << report;
    if (c.reportStart)
      EXPECT_EQ(report.rfind(c.reportStart, 0), 0u) << c.name << ": " << report;
    else
      EXPECT_EQ(report, "") << c.name;
  }
  EXPECT_TRUE(RestoreRows().empty());
}

TEST_F(EngineTest, JobsOnOneDatabaseRunInTurnAndAnswerWithInfo) {
  CreateDatabase("Busy", 200);
  struct Answer {
    std::string text;
    int code = 99;
  };
  std::mutex lock;
  std::vector<Answer> answers;
  TJobReply reply = [&](pipes::TDataInfo&, pipes::TMessageKind, int code, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    answers.push_back({text, code});
    return true;
  };
  std::vector<TBackupServer*> jobs;
  for (const char* name : {"busy_a", "busy_b"}) {
    auto job = std::make_unique<TBackupServer>(*context_, reply);
    job->FAction = jobs::baBackup;
    job->BackupFolder = Backups();
    job->BackupFilename = name;
    auto* entry = job->FDatabases.Add();
    entry->DatabaseName = "Busy";
    entry->Selected = true;
    jobs.push_back(job.get());
    std::lock_guard<std::mutex> guard(server_->DataLock());
    server_->FOperations->Add(std::move(job));
  }
  for (TBackupServer* job : jobs) job->Execute();
  // The release timer: a finished job holds its database until it is freed.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < giveUp) {
    std::lock_guard<std::mutex> guard(server_->DataLock());
    for (int i = server_->FOperations->Count() - 1; i >= 0; --i)
      if (static_cast<TBackupServer*>(server_->FOperations->Items(i))->ThreadEnded()) server_->FOperations->Delete(i);
    if (server_->FOperations->Count() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(answers.size(), 2u);
  for (const Answer& answer : answers) {
    EXPECT_EQ(answer.code, 0) << answer.text;
    const TReplyTable table = ReadTableReply(answer.text);
    EXPECT_EQ(table.RootName, "Info");
    EXPECT_EQ(std::get<std::int32_t>(table.Records[0][0]), 0);
  }
  const auto rows = BackupRows();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_EQ(row.ReturnCode, 0) << row.ReturnInfo;
}

TEST_F(EngineTest, AnAbortMidBackupFailsTheJobAndKeepsTheEarlierFile) {
  CreateWideDatabase("Bulk", 13);  // about 30 MB: the abort lands while the data flows
  const std::string file = Backups() + "/bulk.akb";
  fs::create_directories(Backups());
  std::ofstream(file) << "the earlier good backup";
  Answers answers;
  TBackupServer* job = ServedBackup(answers, "Bulk", "bulk");
  job->OverwriteExistFile = true;
  job->CompressionLevel = 2;  // Maximal, the slowest choice: the abort's window is widest
  job->Execute();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (job->RunProperties().Processed == 0 && !job->ThreadEnded() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  job->Abort();
  job->WaitFor();

  ASSERT_TRUE(answers.Has("bulk"));
  const auto& [code, text] = answers.byJob["bulk"];
  EXPECT_EQ(code, -1);
  const TReplyTable info = ReadTableReply(text);
  EXPECT_EQ(std::get<std::int32_t>(info.Records[0][0]), -1);
  const std::string report = std::get<std::string>(info.Records[0][1]);
  EXPECT_NE(report.find("The operation was terminate."), std::string::npos) << report;
  EXPECT_LT(job->RunProperties().Processed, static_cast<std::int64_t>(fs::file_size(folders_ / "Bulk.mdf")));

  std::ifstream earlier(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "the earlier good backup");
  EXPECT_FALSE(fs::exists(file + ".partial"));
  EXPECT_TRUE(BackupSets("Bulk").empty());
  const auto rows = BackupRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ReturnCode, -1);
  EXPECT_EQ(rows[0].FileName, file);
  EXPECT_EQ(rows[0].DataSize, 0);
  EXPECT_EQ(rows[0].CompressedSize, 0);
  EXPECT_TRUE(rows[0].BackupSetUUID.empty());
  EXPECT_EQ(rows[0].LastLSN, "0");
  EXPECT_EQ(rows[0].ReturnInfo.rfind("Backing up Bulk (full database) to\r\n" + file + "\r\n", 0), 0u) << rows[0].ReturnInfo;
  Release(job);
}

// A restore cut short, by an abort or by a user's stop, restores no later file and says
// why after the closing line of its report.
TEST_F(EngineTest, ACutRestoreRestoresNoLaterFileAndEndsItsReportWithTheCut) {
  CreateDatabase("Stock", 3);
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Stock", jobs::btFull, "stock"), report)) << report;
  struct Case {
    const char* name;
    std::function<void(jobs::TTapsterInterface&)> cut;
    std::string said;
  };
  const Case cases[] = {
      {"abort", [](jobs::TTapsterInterface& I) { I.Abort(); }, msg::kTerminated},
      {"stop", [](jobs::TTapsterInterface& I) { ASSERT_TRUE(I.Stop()); }, std::string(jobs::kStoppedRunLine)},
  };
  for (const Case& c : cases) {
    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    const std::string first = std::string("StockFirst_") + c.name, second = std::string("StockSecond_") + c.name;
    MoveFilesOf(AddRestore(restore, Backups() + "/stock.akb", jobs::btFull, first), "Stock", first);
    MoveFilesOf(AddRestore(restore, Backups() + "/stock.akb", jobs::btFull, second), "Stock", second);
    restore.BuildRestoreOptions();
    jobs::TTapsterInterface interface;
    c.cut(interface);
    EXPECT_FALSE(RunRestore(interface, restore, *context_, report)) << c.name;
    EXPECT_NE(report.find("Restoring " + first + " ("), std::string::npos) << c.name << report;
    EXPECT_EQ(report.find(second), std::string::npos) << c.name << report;
    const size_t ended = report.rfind("Arkwell Restore process ended.");
    ASSERT_NE(ended, std::string::npos) << c.name << report;
    EXPECT_NE(report.find(c.said, ended), std::string::npos) << c.name << report;
    jobs::SqlQuery query(*connection_);
    query.SetSQL("SELECT COUNT(*) FROM sys.databases WHERE name = '" + second + "'");
    query.Open();
    EXPECT_EQ(query.Field(0).AsInteger(), 0) << c.name;
  }
}

TEST_F(EngineTest, BackupsOfADatabaseInOneSecondGetNamesOfTheirOwn) {
  CreateDatabase("Quick", 3);
  std::set<std::string> names;
  for (int run = 0; run < 3; ++run) {
    std::string report;
    ASSERT_TRUE(Backup(*BackupJob("Quick", jobs::btFull, "<database>_<datetime>"), report)) << report;
  }
  for (const auto& entry : fs::directory_iterator(Backups())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names.size(), 3u);
}

TEST_F(EngineTest, AnAbortBeforeTheWorkerRunsStillStopsTheJob) {
  CreateDatabase("Early", 3);
  Answers answers;
  TBackupServer* job = ServedBackup(answers, "Early", "early");
  job->Abort();  // the agent stops between loading the job and its worker's start
  job->Execute();
  job->WaitFor();
  ASSERT_TRUE(answers.Has("early"));
  EXPECT_EQ(answers.byJob["early"].first, -1);
  EXPECT_NE(answers.byJob["early"].second.find("The operation was terminate."), std::string::npos)
      << answers.byJob["early"].second;
  EXPECT_FALSE(fs::exists(Backups() + "/early.akb"));
  EXPECT_TRUE(BackupSets("Early").empty());
  Release(job);
}

TEST_F(EngineTest, AJobWaitsForAnEarlierRunningJobOnItsDatabaseAndNoLongerThanItRuns) {
  CreateDatabase("Alpha", 3);
  CreateDatabase("Beta", 3);
  Answers answers;
  // An earlier job that has taken Alpha and not ended: its worker never starts, so it
  // holds Alpha until the test marks it ended.
  TBackupServer* holder = ServedBackup(answers, "Alpha", "holder");
  {
    std::lock_guard<std::mutex> guard(server_->DataLock());
    holder->RunProperties().DatabaseName = "Alpha";
    holder->RunProperties().DatabaseStartTime = 1.0;
  }
  TBackupServer* second = ServedBackup(answers, "Alpha", "alpha_second");
  TBackupServer* other = ServedBackup(answers, "Beta", "beta");
  second->Execute();
  other->Execute();

  ASSERT_TRUE(answers.AwaitAll({"beta"}));
  EXPECT_FALSE(answers.Has("alpha_second"));
  EXPECT_EQ(second->RunProperties().Processed, 0);
  EXPECT_TRUE(BackupSets("Alpha").empty());

  // Ended but still in the list, as until the release timer comes: it holds nothing.
  holder->RunProperties().Finished = true;
  ASSERT_TRUE(answers.AwaitAll({"alpha_second"}));
  for (const auto& [job, answer] : answers.byJob) EXPECT_EQ(answer.first, 0) << job << ": " << answer.second;
  EXPECT_EQ(BackupSets("Alpha").size(), 1u);
  Release(second);
  Release(other);
  std::lock_guard<std::mutex> guard(server_->DataLock());
  for (int i = 0; i < server_->FOperations->Count(); ++i)
    if (server_->FOperations->Items(i) == holder) server_->FOperations->Delete(i);
}

TEST_F(EngineTest, AFullDiskFailsTheBackupStatementAndMovesNeitherMsdbNorTheLog) {
  SmallDisk disk(folders_ / "small");
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  CreateDatabase("Tight", 5);
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Tight", jobs::btFull, "tight_full"), report)) << report;
  AddRows("Tight", 5, 3);

  // The whole log backup fits in the file's first block: only its last write can fail.
  disk.Fill();
  auto onFullDisk = BackupJob("Tight", jobs::btLog, "tight_lost");
  onFullDisk->BackupFolder = disk.Folder();
  onFullDisk->UseCompression = false;
  EXPECT_FALSE(Backup(*onFullDisk, report));
  EXPECT_NE(report.find("No space left on device"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(disk.Folder() + "/tight_lost.akb"));
  EXPECT_FALSE(fs::exists(disk.Folder() + "/tight_lost.akb.partial"));
  EXPECT_EQ(BackupSets("Tight").size(), 1u) << "msdb names a backup that is not on the disk";
  EXPECT_EQ(BackupRows().back().ReturnCode, -1);
  EXPECT_NE(BackupRows().back().ReturnInfo.find("No space left on device"), std::string::npos);

  // The log kept what the failed backup did not save: the next log backup holds it.
  ASSERT_TRUE(Backup(*BackupJob("Tight", jobs::btLog, "tight_log"), report)) << report;
  EXPECT_EQ(RestoreChain("Tight", "TightCopy",
                         {{Backups() + "/tight_full.akb", jobs::btFull}, {Backups() + "/tight_log.akb", jobs::btLog}}, report),
            8)
      << report;
}

TEST_F(EngineTest, BackupsOfOneFileNameNeverMixOrReplaceAnother) {
  CreateWideDatabase("Wide", 12);
  CreateDatabase("Narrow", 3);
  const mode_t umask = ::umask(0);  // the file's mode is the engine's, not the caller's
  Answers answers;
  TBackupServer* wide = StartedBackup(ServedBackup(answers, "Wide", "shared"));
  std::string report;
  EXPECT_FALSE(Backup(*BackupJob("Narrow", jobs::btFull, "shared"), report));
  EXPECT_NE(report.find("Another backup is writing a file of the same name. Will not write it too. File name: (" +
                        Backups() + "/shared.akb)"),
            std::string::npos)
      << report;
  ASSERT_TRUE(answers.AwaitAll({"shared"}));
  Release(wide);
  ::umask(umask);
  EXPECT_EQ(answers.byJob["shared"].first, 0) << answers.byJob["shared"].second;
  EXPECT_EQ(fs::status(Backups() + "/shared.akb").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(RestoreChain("Wide", "WideCopy", {{Backups() + "/shared.akb", jobs::btFull}}, report), 1) << report;

  // A partial file whose writer was killed does not stand in the way.
  std::ofstream(Backups() + "/killed.akb.partial") << "cut short";
  EXPECT_TRUE(Backup(*BackupJob("Narrow", jobs::btFull, "killed"), report)) << report;

  // A file that appears under the name while the backup is written stays as it was; the
  // backup, which the server has committed, keeps the next free name, and msdb, the
  // history and the reply name that file.
  TBackupServer* late = StartedBackup(ServedBackup(answers, "Wide", "late"));
  std::ofstream(Backups() + "/late.akb") << "another program's file";
  ASSERT_TRUE(answers.AwaitAll({"late"}));
  Release(late);
  const std::string kept = Backups() + "/late_2.akb";
  EXPECT_EQ(answers.byJob["late"].first, 0) << answers.byJob["late"].second;
  EXPECT_NE(answers.byJob["late"].second.find("the backup is kept under another name. File name: (" + kept + ")"),
            std::string::npos)
      << answers.byJob["late"].second;
  EXPECT_EQ(Content(Backups() + "/late.akb"), "another program's file");
  EXPECT_FALSE(fs::exists(Backups() + "/late.akb.partial"));
  EXPECT_EQ(BackupRows().back().FileName, kept);
  EXPECT_EQ(BackupRows().back().ReturnCode, 1);
  jobs::SqlQuery media(*connection_);
  media.SetSQL("SELECT TOP 1 physical_device_name FROM msdb..backupmediafamily ORDER BY media_set_id DESC");
  media.Open();
  EXPECT_EQ(media.Field(0).AsString(), kept);
  EXPECT_EQ(RestoreChain("Wide", "LateCopy", {{kept, jobs::btFull}}, report), 1) << report;
}

TEST_F(EngineTest, TwoLogBackupsOfOneDatabaseToOneNameLoseNoLog) {
  CreateDatabase("Ledger", 1);
  std::string report;
  ASSERT_TRUE(Backup(*BackupJob("Ledger", jobs::btFull, "ledger_full"), report)) << report;
  AddWideTable("Ledger", 12);  // a log large enough that its backup lasts
  Answers answers;
  TBackupServer* first = ServedBackup(answers, "Ledger", "ledger_log");
  first->BackupType = jobs::btLog;
  StartedBackup(first);
  // The second job of the same name starts while the first writes: the name is not yet
  // taken. The server stands still meanwhile, so the first cannot end before it looked.
  ASSERT_EQ(::kill(sql_->pid(), SIGSTOP), 0);
  TBackupServer* second = ServedBackup(answers, "Ledger", "ledger_log.akb");
  second->BackupType = jobs::btLog;
  second->Execute();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (DatabaseOf(second) != "Ledger" && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_EQ(::kill(sql_->pid(), SIGCONT), 0);
  ASSERT_TRUE(answers.AwaitAll({"ledger_log"}));
  AddRows("Ledger", 1, 3);  // what a log backup of the second job would take out of the log
  Release(first);
  ASSERT_TRUE(answers.AwaitAll({"ledger_log.akb"}));
  Release(second);

  EXPECT_EQ(answers.byJob["ledger_log"].first, 0) << answers.byJob["ledger_log"].second;
  EXPECT_EQ(answers.byJob["ledger_log.akb"].first, -1);
  EXPECT_NE(answers.byJob["ledger_log.akb"].second.find("Backup file exists. Will not overwrite."), std::string::npos)
      << answers.byJob["ledger_log.akb"].second;
  EXPECT_EQ(BackupSets("Ledger").size(), 2u) << "the second job backed the log up before it found the name taken";
  ASSERT_TRUE(Backup(*BackupJob("Ledger", jobs::btLog, "ledger_after"), report)) << report;
  EXPECT_EQ(RestoreChain("Ledger", "LedgerCopy",
                         {{Backups() + "/ledger_full.akb", jobs::btFull},
                          {Backups() + "/ledger_log.akb", jobs::btLog},
                          {Backups() + "/ledger_after.akb", jobs::btLog}},
                         report),
            4)
      << report;
}

TEST_F(EngineTest, APartialFileSwappedForALinkWhileItIsWrittenRedirectsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const OtherUser user;
  ASSERT_TRUE(user.Exists());
  user.Owns(Backups());
  const std::string victim = RootOnlyFile(folders_ / "victim");
  CreateWideDatabase("Raced", 12);
  Answers answers;
  TBackupServer* job = StartedBackup(ServedBackup(answers, "Raced", "raced"));
  const std::string file = Backups() + "/raced.akb", partial = file + ".partial", taken = file + ".taken";
  // The user swaps the partial file for a link to root's file while the data flows; the
  // server stands still meanwhile, so the backup cannot end first.
  ASSERT_EQ(::kill(sql_->pid(), SIGSTOP), 0);
  const bool writing = !job->ThreadEnded();
  const bool swapped = user.Does([&] {
    return ::rename(partial.c_str(), taken.c_str()) == 0 && ::symlink(victim.c_str(), partial.c_str()) == 0;
  });
  ASSERT_EQ(::kill(sql_->pid(), SIGCONT), 0);
  ASSERT_TRUE(writing && swapped);
  ASSERT_TRUE(answers.AwaitAll({"raced"}));
  Release(job);

  EXPECT_EQ(answers.byJob["raced"].first, 0) << answers.byJob["raced"].second;
  EXPECT_EQ(Content(victim), "root's own file");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::string report;
  EXPECT_EQ(RestoreChain("Raced", "RacedCopy", {{file, jobs::btFull}}, report), 1) << report;
}

TEST_F(EngineTest, CopyAndMoveTargetsArePrivateNewFilesThatNoPlantedLinkRedirects) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const OtherUser user;
  ASSERT_TRUE(user.Exists());
  const std::string shared = folders_ / "shared";  // where the other user may write
  user.Owns(shared);
  const std::string victim = RootOnlyFile(folders_ / "victim");
  const std::string copied = shared + "/linked.akb", moved = shared + "/moved.akb";
  ASSERT_TRUE(user.Does([&] {
    return ::symlink(victim.c_str(), copied.c_str()) == 0 && ::symlink(victim.c_str(), moved.c_str()) == 0;
  }));
  CreateDatabase("Linked", 3);
  std::string report;
  auto copy = BackupJob("Linked", jobs::btFull, "linked");
  copy->CopyTo = true;
  copy->CopyToFolder = shared;
  ASSERT_TRUE(Backup(*copy, report)) << report;
  EXPECT_EQ(report.find("Warning: Copy to fail"), std::string::npos) << report;
  ASSERT_TRUE(Backup(*BackupJob("Linked", jobs::btFull, "moved"), report)) << report;
  const std::string movedBytes = Content(Backups() + "/moved.akb");
  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  restore.MoveTo = true;
  restore.MoveToFolder = shared;
  MoveFilesOf(AddRestore(restore, Backups() + "/moved.akb", jobs::btFull, "LinkedCopy"), "Linked", "LinkedCopy");
  ASSERT_TRUE(Restore(restore, report)) << report;
  EXPECT_EQ(report.find("Warning: Move to fail"), std::string::npos) << report;

  EXPECT_EQ(Content(victim), "root's own file");
  for (const std::string& target : {copied, moved}) {
    EXPECT_FALSE(fs::is_symlink(target)) << target;
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write) << target;
  }
  EXPECT_EQ(Content(copied), Content(Backups() + "/linked.akb"));
  EXPECT_EQ(Content(moved), movedBytes);
  EXPECT_FALSE(fs::exists(Backups() + "/moved.akb"));
}

TEST_F(EngineTest, ARelativeCopyOrMoveFolderIsRefusedWithAWarningAndTheFilesStayWhereTheyAre) {
  // A relative folder would be the agent's working folder, "/" under systemd.
  const fs::path copied = fs::current_path() / "relcopy", moved = fs::current_path() / "relmoved";
  CreateDatabase("Relative", 3);
  std::string report;
  auto copy = BackupJob("Relative", jobs::btFull, "relative");
  copy->CopyTo = true;
  copy->CopyToFolder = "relcopy";
  ASSERT_TRUE(Backup(*copy, report)) << report;
  EXPECT_NE(report.find("Warning: Copy to fail: The folder must be a full path. Folder: (relcopy)"), std::string::npos)
      << report;
  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  restore.MoveTo = true;
  restore.MoveToFolder = "relmoved";
  MoveFilesOf(AddRestore(restore, Backups() + "/relative.akb", jobs::btFull, "RelativeCopy"), "Relative", "RelativeCopy");
  ASSERT_TRUE(Restore(restore, report)) << report;
  EXPECT_NE(report.find("Warning: Move to fail: The folder must be a full path. Folder: (relmoved)"), std::string::npos)
      << report;

  EXPECT_TRUE(fs::exists(Backups() + "/relative.akb"));  // the restored file is not moved away
  for (const fs::path& folder : {copied, moved}) {
    EXPECT_FALSE(fs::exists(folder)) << folder;
    fs::remove_all(folder);
  }
}

TEST_F(EngineTest, AFileCutShortIsAnErrorInEveryReader) {
  CreateWideDatabase("Cut", 10);  // about 4 MB: four stored chunks
  std::string report;
  auto job = BackupJob("Cut", jobs::btFull, "cut");
  job->UseCompression = false;
  ASSERT_TRUE(Backup(*job, report)) << report;
  const std::string whole = Content(Backups() + "/cut.akb");
  const std::string file = Backups() + "/short.akb";
  const std::string incomplete = "File \"" + file + "\" ends before the end of its backup data: the file is incomplete.";
  const auto library = TDeviceLibrary::Bind(TAPSTER_LIBRARY_PATH);
  ASSERT_NE(library, nullptr);
  const struct {
    const char* what;
    size_t length;
  } cases[] = {{"cut at a chunk boundary", 428 + 2 * (24 + 1048576)}, {"only the header", 428}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(whole.size(), c.length);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, c.length);

    const std::string native = folders_ / "short.bak";
    try {
      jobs::ConvertFile(file, native, -1, "", true);
      ADD_FAILURE() << "converted";
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), incomplete);
    }
    EXPECT_FALSE(fs::exists(native));

    pugi::xml_document xml;
    std::string message;
    int code = 0;
    EXPECT_FALSE(RestoreHeader(*context_, xml, file, "", message, code));
    EXPECT_EQ(message, incomplete);
    EXPECT_FALSE(RestoreFileList(*context_, xml, file, "", message, code));
    EXPECT_EQ(message, incomplete);

    codec::TAKBFile akb(file, codec::kOpenReadShared, 0, -1, "");
    jobs::TTapsterInterface interface;
    std::string item;
    EXPECT_FALSE(VerifyBackupFile(interface, *library, server_->ConnectionProperties(), akb, file, item));
    EXPECT_NE(item.find(incomplete), std::string::npos) << item;

    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    MoveFilesOf(AddRestore(restore, file, jobs::btFull, "CutCopy"), "Cut", "CutCopy");
    EXPECT_FALSE(Restore(restore, report));
    EXPECT_NE(report.find(incomplete), std::string::npos) << report;
  }
}

TEST_F(EngineTest, KeyTypesTheFileFormatDoesNotDefineAreRefused) {
  CreateDatabase("Keyed", 2);
  const std::string password = jobs::ProtectJobPassword(jobs::AgentPublicKey(), "s3cret");
  for (int keyType : {7, -5, 2}) {
    auto job = BackupJob("Keyed", jobs::btFull, "keyed");
    job->UseEncryption = true;
    job->EncryptionType = keyType;
    job->Password = password;
    std::string report;
    EXPECT_FALSE(Backup(*job, report)) << keyType;
    EXPECT_EQ(report.rfind("The encryption key type is none the backup file format defines (0: AES 128 bit, 1: AES "
                           "256 bit). Key type: (" + std::to_string(keyType) + ")",
                           0),
              0u)
        << report;
  }
  EXPECT_FALSE(fs::exists(Backups() + "/keyed.akb"));
  EXPECT_TRUE(BackupSets("Keyed").empty());
  EXPECT_TRUE(BackupRows().empty());

  auto job = BackupJob("Keyed", jobs::btFull, "keyed");
  job->UseEncryption = true;
  job->EncryptionType = 1;
  job->Password = password;
  std::string report;
  ASSERT_TRUE(Backup(*job, report)) << report;
  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  auto& entry = AddRestore(restore, Backups() + "/keyed.akb", jobs::btFull, "KeyedCopy");
  MoveFilesOf(entry, "Keyed", "KeyedCopy");
  entry.FEncryption = 7;
  entry.FPassword = password;
  EXPECT_FALSE(Restore(restore, report));
  EXPECT_NE(report.find("Key type: (7)"), std::string::npos) << report;
  EXPECT_EQ(RestoreRows().back().ReturnCode, -1);
}

}  // namespace
}  // namespace agent
