// Backups into s3:// folders against the real stand-in (through libtapster.so) and a real
// object store gateway; rclone, an independent client, fetches what landed, and the local
// engine restores the downloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "agent/engine/BackupEngine.h"
#include "agent/commands/FolderListing.h"
#include "agent/engine/RestoreEngine.h"
#include "agent/store/StoreBackup.h"
#include "agent/reply/TableReply.h"
#include "agent/store/UploadJournal.h"
#include "agent/engine/BackupPurge.h"
#include "agent/tests/EngineFixture.h"
#include "agent/tests/store/ReadFailingProxy.h"
#include "codec/AKBFile.h"
#include "jobs/history/LogStorage.h"
#include "jobs/history/tests/RetentionFixture.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/model/BackupDescription.h"
#include "jobs/model/JobPassword.h"
#include "objectstore/tests/gateway/CephGateway.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using objectstore::testing::CephGateway;
using objectstore::testing::ScratchBucket;

std::string Content(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StoreBackupTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    const objectstore::S3Endpoint& store = CephGateway::Get().endpoint();
    server_->FOptions.S3Endpoint = store.url;
    server_->FOptions.S3AccessKey = store.accessKey;
    server_->FOptions.S3SecretKey = store.secretKey;
  }

  std::string Folder() const { return "s3://" + bucket_.name() + "/daily/"; }
  const jobs::TOption& Options() const { return server_->FOptions; }
  objectstore::S3Client Client() const { return objectstore::S3Client(CephGateway::Get().endpoint()); }

  int Scalar(const std::string& select) {
    jobs::SqlQuery query(*connection_);
    query.SetSQL(select);
    query.Open();
    return query.Field(0).AsInteger();
  }
  int BackupSets(const std::string& database) {
    return Scalar("SELECT COUNT(*) FROM msdb..backupset WHERE database_name = '" + database + "'");
  }
  int MediaNamed(const std::string& name) {
    return Scalar("SELECT COUNT(*) FROM msdb..backupmediafamily WHERE physical_device_name = N'" + name + "'");
  }
  // The object downloaded by rclone into the test's folder; its local name.
  std::string Download(const std::string& key) {
    const std::string file = folders_ / ("down-" + key.substr(key.find_last_of('/') + 1));
    EXPECT_EQ(CephGateway::RunTool(CephGateway::Get().Rclone() + "copyto ':s3:" + bucket_.name() + "/" + key + "' '" +
                                   file + "'"),
              0);
    return file;
  }
  // Restores the local files, a chain whose first is a full backup of Database, into Copy.
  bool RestoreChain(const std::string& database, const std::string& copy,
                    const std::vector<std::pair<std::string, int>>& files, const std::string& password,
                    std::string& report) {
    jobs::TBackupInfo restore;
    restore.FAction = jobs::baRestore;
    for (const auto& [file, type] : files) {
      jobs::TRestoreFileInfo& entry = *restore.FRestoreFiles.Add();
      entry.FSourceFile = file;
      entry.FBackupType = type;
      entry.FRestoreToDatabase = copy;
      entry.FEncryption = password.empty() ? -1 : 1;
      if (!password.empty()) entry.FPassword = jobs::ProtectJobPassword(jobs::AgentPublicKey(), password);
      if (&entry != restore.FRestoreFiles.Items(0)) continue;
      auto* target = entry.FMoveTargets.Add();
      for (const std::string& logical : {database, database + "_log"}) {
        auto* move = target->Files.Add();
        move->LogicalName = logical;
        move->PhysicalName = folders_ / (copy + "_" + logical + ".db");
      }
    }
    restore.BuildRestoreOptions();
    jobs::TTapsterInterface interface;
    return RunRestore(interface, restore, *context_, report);
  }
  bool HasObject(const std::string& key) { return Client().FindObject(bucket_.name(), key).has_value(); }
  size_t Uploads() { return Client().ListMultipartUploads(bucket_.name()).size(); }

  ScratchBucket bucket_{"agent"};
};

TEST_F(StoreBackupTest, AFullDifferentialAndLogChainLandsAsObjectsThatRestoreWithEveryRow) {
  CreateDatabase("Sales", 5);
  std::string report;
  auto full = BackupJob("Sales", jobs::btFull, Folder(), "sales_full");
  full->CompressionLevel = 2;
  ASSERT_TRUE(Backup(*full, report)) << report;
  EXPECT_NE(report.find(Folder() + "sales_full.akb"), std::string::npos) << report;
  AddRows("Sales", 5, 3);
  auto differential = BackupJob("Sales", jobs::btDifferential, Folder(), "sales_diff");
  differential->UseCompression = false;
  ASSERT_TRUE(Backup(*differential, report)) << report;
  AddRows("Sales", 8, 2);
  ASSERT_TRUE(Backup(*BackupJob("Sales", jobs::btLog, Folder(), "sales_log"), report)) << report;

  const std::vector<std::string> names = {"sales_full.akb", "sales_diff.akb", "sales_log.akb"};
  const auto rows = BackupRows();
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string url = Folder() + names[i];
    EXPECT_EQ(rows[i].ReturnCode, 0) << rows[i].ReturnInfo;
    EXPECT_EQ(rows[i].FileName, url);  // the history, msdb and the report name the object
    EXPECT_EQ(MediaNamed(url), 1) << url;
    EXPECT_NE(rows[i].ReturnInfo.find("to\r\n" + url + "\r\n"), std::string::npos) << rows[i].ReturnInfo;
    EXPECT_EQ(Client().HeadObject(bucket_.name(), "daily/" + names[i]).size / 1024,
              static_cast<std::uint64_t>(rows[i].CompressedSize));
  }
  EXPECT_EQ(Uploads(), 0u);
  EXPECT_TRUE(JournaledUploads(Options().LogFolder).empty());

  ASSERT_EQ(RestoreChain("Sales", "SalesCopy",
                         {{Download("daily/sales_full.akb"), jobs::btFull},
                          {Download("daily/sales_diff.akb"), jobs::btDifferential},
                          {Download("daily/sales_log.akb"), jobs::btLog}},
                         "", report),
            true)
      << report;
  EXPECT_EQ(Count("SalesCopy"), 10);
}

// The object is the file the local writer makes of the same data with the same settings,
// byte for byte. A second backup by the server is not the same data: each backup set has
// its own identifier, LSNs and times in the stream and the description, so a local backup
// of the same database matches only in its header and the description's other fields.
TEST_F(StoreBackupTest, AnEncryptedObjectIsTheLocalFileOfItsDataAndRestoresOnlyWithItsPassword) {
  CreateDatabase("Vault", 4);
  auto toStore = BackupJob("Vault", jobs::btFull, Folder(), "vault");
  const std::string localFolder = folders_ / "backups";
  auto toFile = BackupJob("Vault", jobs::btFull, localFolder, "vault");
  for (jobs::TBackupInfo* job : {toStore.get(), toFile.get()}) {
    job->CompressionLevel = 3;
    job->UseEncryption = true;
    job->EncryptionType = 1;
    job->Password = jobs::ProtectJobPassword(jobs::AgentPublicKey(), "s3cret");
    std::string report;
    ASSERT_TRUE(Backup(*job, report)) << report;
  }
  const std::string downloaded = Download("daily/vault.akb");
  std::string data(1 << 20, '\0');
  std::string description;
  {
    codec::TAKBFile object(downloaded, codec::kOpenReadShared, 0, 1, "s3cret");
    data.resize(static_cast<size_t>(object.Read(data.data(), static_cast<std::int64_t>(data.size()))));
    description = object.Description();
    codec::TAKBFile local(localFolder + "/vault.akb", codec::kOpenReadShared, 0, 1, "s3cret");
    std::uint8_t objectHeader[codec::kAkbHeaderSize], localHeader[codec::kAkbHeaderSize];
    object.Header().Store(objectHeader);
    local.Header().Store(localHeader);
    EXPECT_EQ(std::memcmp(objectHeader, localHeader, sizeof objectHeader), 0);
    const jobs::TBackupDescription a = jobs::ParseBackupDescription(object.Description());
    const jobs::TBackupDescription b = jobs::ParseBackupDescription(local.Description());
    EXPECT_EQ(a.DatabaseName, b.DatabaseName);
    EXPECT_EQ(a.ServerName, b.ServerName);
    EXPECT_EQ(a.BackupType, b.BackupType);
  }
  ASSERT_GT(data.size(), 0u);
  const std::string rewritten = folders_ / "rewritten.akb";
  {
    codec::TAKBFile local(rewritten, codec::kOpenCreate, 3, 1, "s3cret", context_->Settings.CoderThreads);
    local.Write(data.data(), static_cast<std::int64_t>(data.size()));
    local.SetDescription(description);
    local.Flush();
  }
  EXPECT_TRUE(Content(rewritten) == Content(downloaded));

  std::string report;
  EXPECT_FALSE(RestoreChain("Vault", "VaultWrong", {{downloaded, jobs::btFull}}, "wrong", report));
  ASSERT_TRUE(RestoreChain("Vault", "VaultCopy", {{downloaded, jobs::btFull}}, "s3cret", report)) << report;
  EXPECT_EQ(Count("VaultCopy"), 4);
}

TEST_F(StoreBackupTest, AnExistingObjectIsNeverReplacedUnlessTheJobSaysSo) {
  CreateDatabase("Taken", 2);
  Client().PutObject(bucket_.name(), "daily/taken.akb", std::vector<std::uint8_t>{'o', 'l', 'd'});
  const int sets = BackupSets("Taken");
  auto job = BackupJob("Taken", jobs::btFull, Folder(), "taken");
  std::string report;
  EXPECT_FALSE(Backup(*job, report));
  EXPECT_NE(report.find("Backup object exists. Will not overwrite."), std::string::npos) << report;
  EXPECT_EQ(Client().HeadObject(bucket_.name(), "daily/taken.akb").size, 3u);
  EXPECT_EQ(BackupSets("Taken"), sets) << "refused before the server backed anything up";

  job->OverwriteExistFile = true;
  ASSERT_TRUE(Backup(*job, report)) << report;
  EXPECT_GT(Client().HeadObject(bucket_.name(), "daily/taken.akb").size, 3u);
}

TEST_F(StoreBackupTest, StoreFailuresNameTheirCauseAndTheServerBacksNothingUp) {
  CreateDatabase("Refused", 2);
  const objectstore::S3Endpoint good = CephGateway::Get().endpoint();
  const struct {
    const char* name;
    std::string endpoint, accessKey, secretKey, folder, expected;
  } cases[] = {
      {"missing bucket", good.url, good.accessKey, good.secretKey, "s3://arkwell-no-such-bucket/x/",
       "the bucket does not exist"},
      {"wrong secret key", good.url, good.accessKey, "wrong" + good.secretKey, Folder(), "SignatureDoesNotMatch"},
      {"unknown access key", good.url, "NOSUCHKEY", good.secretKey, Folder(), "InvalidAccessKeyId"},
      {"endpoint not answering", "http://127.0.0.1:1", good.accessKey, good.secretKey, Folder(),
       "the object store does not answer"},
      {"no keys", good.url, "", "", Folder(), "access key or secret key is missing"},
  };
  const int sets = BackupSets("Refused");
  for (const auto& c : cases) {
    server_->FOptions.S3Endpoint = c.endpoint;
    server_->FOptions.S3AccessKey = c.accessKey;
    server_->FOptions.S3SecretKey = c.secretKey;
    std::string report;
    EXPECT_FALSE(Backup(*BackupJob("Refused", jobs::btFull, c.folder, "refused"), report)) << c.name;
    EXPECT_NE(report.find(c.expected), std::string::npos) << c.name << ": " << report;
  }
  EXPECT_EQ(BackupSets("Refused"), sets);
  EXPECT_FALSE(HasObject("daily/refused.akb"));
  for (const auto& row : BackupRows()) EXPECT_EQ(row.ReturnCode, -1);
}

TEST_F(StoreBackupTest, AGatewayKilledMidUploadFailsTheBackupAndTheJournalAbortsWhatIsLeft) {
  CreateWideDatabase("Bulk", 15);  // about 120 MB: several parts, the kill lands while they flow
  const int sets = BackupSets("Bulk");
  auto job = BackupJob("Bulk", jobs::btFull, Folder(), "bulk");
  job->UseCompression = false;
  std::string report;
  bool succeeded = true;
  std::thread backup([&] { succeeded = Backup(*job, report); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (job->RunProperties().Processed < (std::int64_t{24} << 20) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  CephGateway::Get().KillGateway();
  backup.join();
  CephGateway::Get().Restart();

  EXPECT_FALSE(succeeded);
  EXPECT_NE(report.find("The upload to the object store failed: "), std::string::npos) << report;
  EXPECT_FALSE(HasObject("daily/bulk.akb"));
  EXPECT_EQ(MediaNamed(Folder() + "bulk.akb"), 0);
  EXPECT_LE(BackupSets("Bulk"), sets + 1);  // a set the server committed names only its device
  const auto rows = BackupRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ReturnCode, -1);

  // The store was gone when the upload was abandoned: the journal keeps it for the next start.
  const std::vector<TJournaledUpload> left = JournaledUploads(Options().LogFolder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Key, "daily/bulk.akb");
  EXPECT_EQ(AbortJournaledUploads(Options(), left), 0);
  EXPECT_EQ(Uploads(), 0u);
  EXPECT_TRUE(JournaledUploads(Options().LogFolder).empty());
  EXPECT_FALSE(HasObject("daily/bulk.akb"));
}

// A verified backup that overwrites an object is staged beside it: a verification whose
// reads the store refuses (a relay in front of the gateway) fails the backup and leaves the
// earlier object as it was, and nothing staged or journaled; a sound one takes its place
// through the store's own copy.
TEST_F(StoreBackupTest, AVerifiedOverwriteKeepsTheEarlierObjectUntilTheNewOneIsSound) {
  CreateDatabase("Kept", 3);
  auto job = BackupJob("Kept", jobs::btFull, Folder(), "kept");
  std::string report;
  ASSERT_TRUE(Backup(*job, report)) << report;
  const objectstore::ObjectInfo earlier = Client().HeadObject(bucket_.name(), "daily/kept.akb");
  AddRows("Kept", 3, 2);
  job->OverwriteExistFile = true;
  job->VerifyFile = true;
  {
    testing::ReadFailingProxy proxy(CephGateway::Get().endpoint().url);
    server_->FOptions.S3Endpoint = proxy.Url();
    EXPECT_FALSE(Backup(*job, report)) << report;
    EXPECT_GT(proxy.RefusedReads(), 0) << report;
    server_->FOptions.S3Endpoint = CephGateway::Get().endpoint().url;
  }
  const objectstore::ObjectInfo kept = Client().HeadObject(bucket_.name(), "daily/kept.akb");
  EXPECT_EQ(kept.etag, earlier.etag);
  EXPECT_EQ(kept.size, earlier.size);
  EXPECT_FALSE(HasObject("daily/kept.akb.partial"));
  EXPECT_EQ(Uploads(), 0u);
  EXPECT_TRUE(JournaledUploads(Options().LogFolder).empty());

  ASSERT_TRUE(Backup(*job, report)) << report;
  EXPECT_NE(Client().HeadObject(bucket_.name(), "daily/kept.akb").etag, earlier.etag);
  EXPECT_FALSE(HasObject("daily/kept.akb.partial"));
  EXPECT_EQ(Uploads(), 0u);
  EXPECT_TRUE(JournaledUploads(Options().LogFolder).empty());
  ASSERT_TRUE(RestoreChain("Kept", "KeptCopy", {{Download("daily/kept.akb"), jobs::btFull}}, "", report)) << report;
  EXPECT_EQ(Count("KeptCopy"), 5);
}

// Ten days of fulls, differentials and twice-daily logs of a database, beside a few backups
// of another one in the same folder of the store, purged once: every point of the window can still be restored to, every older
// object left is needed for that, and the other database keeps all of its objects. The
// timeline lies ahead of the store's clock, so that every object counts as written before
// the cut-off and the headers' times decide.
TEST_F(StoreBackupTest, ThePurgeKeepsEveryChainIntoItsWindowAndNothingOfOthers) {
  const double start = std::floor(jobs::Now()) + 2;
  const auto sales = retention_fixture::History("Sales", "HOST", start, 10, 12);
  const auto stock = retention_fixture::History("Stock", "HOST", start, 2, 12);
  objectstore::S3Client client = Client();
  for (const auto* history : {&sales, &stock})
    for (const auto& b : *history) client.PutObject(bucket_.name(), "daily/" + b.Name, retention_fixture::FileBytes(b.Header));
  const double cutoff = start + 8.25;
  const jobs::TRetentionPlan plan = PurgeOldObjects(Options(), Folder(), cutoff, {{"Sales", "host"}}, {});
  for (const auto& d : plan.Decisions) ASSERT_NE(d.Verdict, jobs::TRetentionVerdict::NotDeleted) << d.Name << d.Detail;

  std::set<std::string> keys;
  for (const auto& object : client.ListObjects(bucket_.name(), "daily/").objects) keys.insert(object.key);
  const auto left = [&](const std::vector<retention_fixture::Backup>& History) {
    std::vector<retention_fixture::Backup> present;
    for (const auto& b : History)
      if (keys.contains("daily/" + b.Name)) present.push_back(b);
    return present;
  };
  EXPECT_EQ(left(stock).size(), stock.size());
  const auto salesLeft = left(sales);
  const double last = sales.back().Time();
  for (double point = cutoff; point <= last; point += 12 * retention_fixture::kHour)
    EXPECT_TRUE(retention_fixture::Restores(salesLeft, point)) << point - start;
  for (std::size_t i = 0; i < salesLeft.size(); ++i) {
    if (salesLeft[i].Time() >= cutoff) continue;
    auto without = salesLeft;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    bool needed = false;
    for (double point = cutoff; point <= last && !needed; point += 12 * retention_fixture::kHour)
      needed = !retention_fixture::Restores(without, point);
    EXPECT_TRUE(needed) << salesLeft[i].Name;
  }
  EXPECT_LT(salesLeft.size(), sales.size());
}

// A forged head beside a real chain in the store: a copy of a differential's head, a
// second after the last log before the cut-off and ending where that log ends, so that
// its LSNs fit the chain and no later backup shows it left behind; msdb does not know its
// set. Only its bytes give it away, a head with no chunks after it. The agent's purge
// judges the object as a local file: it counts in no chain, and every point of the window
// still restores from what is left.
TEST_F(StoreBackupTest, AForgedHeadInTheStoreDeletesNothingTheChainNeeds) {
  const double start = std::floor(jobs::Now()) + 2;
  const auto sales = retention_fixture::History("Sales", "HOST", start, 30, 6);
  objectstore::S3Client client = Client();
  for (const auto& b : sales) client.PutObject(bucket_.name(), "daily/" + b.Name, retention_fixture::FileBytes(b.Header));
  const double cutoff = start + 22.5 + retention_fixture::kHour / 60;
  const retention_fixture::Backup *lastLog = nullptr, *differential = nullptr;
  for (const auto& b : sales) {
    if (b.Time() >= cutoff) continue;
    if (b.Header.BackupType == "L") lastLog = &b;
    if (b.Header.BackupType == "I") differential = &b;
  }
  ASSERT_TRUE(lastLog && differential);
  jobs::TBackupDescription forged = differential->Header;
  forged.BackupSetUUID = "Sales-forged";
  forged.StartTime = lastLog->Time() + 1.0 / 86400;
  forged.FirstLSN = forged.CheckpointLSN = lastLog->Header.FirstLSN;
  forged.LastLSN = lastLog->Header.LastLSN;
  std::vector<std::uint8_t> head = retention_fixture::FileBytes(forged);
  head.resize(jobs::kBackupHeadSize);
  client.PutObject(bucket_.name(), "daily/Sales_zz_forged.akb", head);

  const TPurgeAccount account =
      PurgeBackups(Options(), Folder(), cutoff, {{"Sales", "host"}}, {}, server_->ConnectionProperties());
  EXPECT_FALSE(account.Warning) << account.Text;
  EXPECT_NE(account.Text.find("Kept old backup file: " + Folder() + "Sales_zz_forged.akb (the file is not whole"),
            std::string::npos)
      << account.Text;
  std::set<std::string> keys;
  for (const auto& object : client.ListObjects(bucket_.name(), "daily/").objects) keys.insert(object.key);
  std::vector<retention_fixture::Backup> left;
  for (const auto& b : sales)
    if (keys.contains("daily/" + b.Name)) left.push_back(b);
  EXPECT_LT(left.size(), sales.size()) << "the purge deleted what no chain needs";
  for (double point = cutoff; point <= sales.back().Time(); point += retention_fixture::kHour)
    ASSERT_TRUE(retention_fixture::Restores(left, point)) << "point " << point - start << "\n" << account.Text;
}

// A backup run purges the folder it wrote into, never what it wrote; what it cannot read
// stays and is named.
TEST_F(StoreBackupTest, ThePurgeOfARunKeepsItsOwnObjectsAndWhatItCannotRead) {
  CreateDatabase("Keep1", 1);
  CreateDatabase("Keep2", 1);
  const std::vector<std::uint8_t> bytes{'x'};
  for (const char* key : {"daily/old.akb", "daily/notes.txt", "daily/sub/old.akb", "elsewhere.akb"})
    Client().PutObject(bucket_.name(), key, bytes);
  // Object times count whole seconds, and the purge keeps everything of the second before
  // its run began: the run begins once the machine's clock, which the store and the agent
  // both read, is past the second after the one the objects were written in.
  const auto written = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::this_thread::sleep_until(written + std::chrono::seconds(1) + std::chrono::milliseconds(1));
  auto job = BackupJob("Keep1", jobs::btFull, Folder(), "kept");
  jobs::TDBOptionInfo* second = job->FDatabases.Add();
  second->DatabaseName = "Keep2";
  second->Selected = true;
  job->BackupDelete = true;
  job->BackupDeleteHours = 0;
  job->BackupDeleteOptions = 0;  // hours
  std::string report;
  ASSERT_TRUE(Backup(*job, report)) << report;
  EXPECT_EQ(report.find("Deleted files fail"), std::string::npos) << report;
  EXPECT_NE(report.find("Kept old backup file: " + Folder() + "old.akb (its backup header cannot be read)"), std::string::npos)
      << report;
  for (const char* kept : {"daily/kept_0.akb", "daily/kept_1.akb", "daily/old.akb", "daily/notes.txt", "daily/sub/old.akb", "elsewhere.akb"})
    EXPECT_TRUE(HasObject(kept)) << kept;
}

TEST_F(StoreBackupTest, ACopyToAnS3FolderUploadsTheFinishedFileAsItIs) {
  CreateDatabase("Copied", 3);
  const std::string localFolder = folders_ / "backups";
  auto job = BackupJob("Copied", jobs::btFull, localFolder, "copied");
  job->CopyTo = true;
  job->CopyToFolder = "s3://" + bucket_.name() + "/copies";
  std::string report;
  ASSERT_TRUE(Backup(*job, report)) << report;
  EXPECT_EQ(report.find("Warning"), std::string::npos) << report;
  EXPECT_EQ(Content(Download("copies/copied.akb")), Content(localFolder + "/copied.akb"));

  job->OverwriteExistFile = true;  // the local file may be replaced, the copied object never silently
  ASSERT_TRUE(Backup(*job, report)) << report;
  EXPECT_NE(report.find("Warning: Copy to fail: Backup object exists."), std::string::npos) << report;
}

TEST_F(StoreBackupTest, GetDirListsBucketsPrefixesAndObjects) {
  for (const char* key : {"daily/a.akb", "daily/b.txt", "daily/week/c.akb", "top.akb"})
    Client().PutObject(bucket_.name(), key, std::vector<std::uint8_t>(3000, 'x'));
  const auto names = [&](const std::string& url, const std::string& filter, bool foldersOnly) {
    pugi::xml_document xml;
    GetStoreDirectoryXml(Options(), url, filter, foldersOnly, xml);
    const TReplyTable table = ReadTableReply(SaveTableReply(xml, TReplyLayout::Compact));
    std::vector<std::string> listed;
    for (const auto& record : table.Records) {
      const bool file = std::get<std::int32_t>(record[2]) == 1;
      listed.push_back(std::get<std::string>(record[0]) + (file ? ":" + std::to_string(std::get<std::int32_t>(record[1])) : "/"));
    }
    return listed;
  };
  const std::vector<std::string> buckets = names("s3://", "", false);
  EXPECT_NE(std::find(buckets.begin(), buckets.end(), bucket_.name() + "/"), buckets.end());
  EXPECT_EQ(names("s3://" + bucket_.name(), "", false), (std::vector<std::string>{"daily/", "top.akb:2"}));
  EXPECT_EQ(names(Folder(), ".akb", false), (std::vector<std::string>{"week/", "a.akb:2"}));
  EXPECT_EQ(names("s3://" + bucket_.name() + "/daily", "", true), (std::vector<std::string>{"week/"}));

  pugi::xml_document xml;
  try {
    GetStoreDirectoryXml(Options(), "s3://arkwell-no-such-bucket/", "", false, xml);
    ADD_FAILURE() << "a missing bucket listed";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("the bucket does not exist"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace agent
