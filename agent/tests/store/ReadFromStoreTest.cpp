// The agent's readers of backup files against a real object store (the program's gateway,
// Gateway.cpp) and the stand-in through libtapster.so: backups
// the engine made are uploaded with an independent client, then restored, listed, read
// for their header and converted from their s3:// URLs; each way the store can refuse a
// file gives its cause, and nothing is reported good.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "agent/engine/BackupEngine.h"
#include "agent/store/BackupReading.h"
#include "agent/Messages.h"
#include "agent/engine/RestoreEngine.h"
#include "agent/reply/TableReply.h"
#include "agent/engine/VerifyEngine.h"
#include "codec/AKBFile.h"
#include "codec/ChunkContainer.h"
#include "codec/Messages.h"
#include "agent/tests/EngineFixture.h"
#include "jobs/history/LogStorage.h"
#include "jobs/model/JobPassword.h"
#include "jobs/sql/SqlConnection.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "objectstore/Messages.h"
#include "objectstore/S3Url.h"
#include "objectstore/tests/gateway/CephGateway.h"
#include "standin/testing/StandinServer.h"

namespace agent {
namespace {

namespace fs = std::filesystem;
using objectstore::testing::CephGateway;
using objectstore::testing::ScratchBucket;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReadFromStoreTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    server_->FOptions.BackupFolder = Backups();
    const objectstore::S3Endpoint& store = CephGateway::Get().endpoint();
    server_->FOptions.S3Endpoint = store.url;
    server_->FOptions.S3Region = store.region;
    server_->FOptions.S3AccessKey = store.accessKey;
    server_->FOptions.S3SecretKey = store.secretKey;
    context_->Settings.CoderThreads = 3;
  }

  std::string Backups() const { return folders_ / "backups"; }
  std::string Url(const std::string& key) const { return "s3://" + bucket_.name() + "/" + key; }

  // "id|label" of every row of Database..items, in id order.
  std::vector<std::string> Items(const std::string& database) {
    jobs::SqlQuery query(*connection_);
    query.SetSQL("SELECT id, label FROM [" + database + "]..items ORDER BY id");
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next()) rows.push_back(query.Field(0).AsString() + "|" + query.Field(1).AsString());
    return rows;
  }
  // A backup of Database by the engine into the local folder, then uploaded by rclone:
  // its s3:// URL.
  std::string BackupToStore(const std::string& database, int type, const std::string& name,
                            const std::string& password = {}, bool compressed = true, int level = 2) {
    jobs::TBackupInfo job;
    job.BackupType = type;
    job.BackupFolder = Backups();
    job.BackupFilename = name;
    job.CompressionLevel = level;
    job.UseCompression = compressed;
    if (!password.empty()) {
      job.UseEncryption = true;
      job.EncryptionType = 1;
      job.Password = jobs::ProtectJobPassword(jobs::AgentPublicKey(), password);
    }
    jobs::TDBOptionInfo* entry = job.FDatabases.Add();
    entry->DatabaseName = database;
    entry->Selected = true;
    jobs::TTapsterInterface interface;
    std::string report;
    EXPECT_TRUE(RunBackup(interface, job, *context_, report)) << report;
    const std::string key = "daily/" + name + ".akb";
    EXPECT_EQ(CephGateway::RunTool(CephGateway::Get().Rclone() + "copyto '" + Backups() + "/" + name + ".akb' ':s3:" +
                                   bucket_.name() + "/" + key + "'"),
              0);
    return Url(key);
  }
  TReplyTable Table(const pugi::xml_document& xml) { return ReadTableReply(SaveTableReply(xml, TReplyLayout::Compact)); }

  ScratchBucket bucket_{"restore"};
};

// The chain in the three zstd modes, whose large chunks the object reader serves too.
TEST_F(ReadFromStoreTest, FullDifferentialAndLogRestoreFromTheStoreWithEveryRow) {
  CreateDatabase("Ledger", 5);
  const std::string full = BackupToStore("Ledger", jobs::btFull, "ledger_full", {}, true, 11);
  AddRows("Ledger", 5, 3);
  const std::string differential = BackupToStore("Ledger", jobs::btDifferential, "ledger_diff", {}, true, 10);
  AddRows("Ledger", 8, 2);
  EXPECT_EQ(BackupToStore("Ledger", jobs::btLog, "ledger_log", {}, true, 9), Url("daily/ledger_log.akb"));

  pugi::xml_document list;
  std::string message;
  int code = 1;
  ASSERT_TRUE(RestoreFileList(*context_, list, full, "", message, code)) << message;
  const TReplyTable files = Table(list);
  ASSERT_EQ(files.Records.size(), 2u);
  EXPECT_EQ(std::get<std::string>(files.Records[0][0]), "Ledger");

  pugi::xml_document header;
  ASSERT_TRUE(RestoreHeader(*context_, header, differential, "", message, code)) << message;
  const TReplyTable head = Table(header);
  ASSERT_EQ(head.Records.size(), 1u);
  EXPECT_EQ(std::get<std::string>(head.Records[0][1]), "I");
  EXPECT_EQ(std::get<std::string>(head.Records[0][8]), "Ledger");

  // The local files go, so that nothing but the store can serve the restore.
  fs::remove_all(Backups());
  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  MoveFilesOf(AddRestore(restore, full, jobs::btFull, "LedgerCopy"), "Ledger", "LedgerCopy");
  AddRestore(restore, differential, jobs::btDifferential, "LedgerCopy");
  AddRestore(restore, Url("daily/ledger_l*.akb"), jobs::btLog, "LedgerCopy");  // a mask, as log shipping names them
  std::string report;
  ASSERT_TRUE(Restore(restore, report)) << report;
  EXPECT_TRUE(Contains(report, "Restoring LedgerCopy (")) << report;
  EXPECT_TRUE(Contains(report, full)) << report;
  const std::vector<std::string> original = Items("Ledger");
  ASSERT_EQ(original.size(), 10u);
  EXPECT_EQ(Items("LedgerCopy"), original);
  const auto rows = RestoreRows();
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.ReturnCode, 0) << row.ReturnInfo;
    EXPECT_GT(row.MSDBRestoreHistoryID, 0);
  }
}

TEST_F(ReadFromStoreTest, AnEncryptedBackupRestoresAndConvertsFromTheStore) {
  CreateDatabase("Vault", 4);
  const std::string url = BackupToStore("Vault", jobs::btFull, "vault", "s3cret");

  pugi::xml_document header;
  std::string message;
  int code = 1;
  EXPECT_FALSE(RestoreHeader(*context_, header, url, "wrong", message, code));
  EXPECT_EQ(code, codec::spBadPassword);
  ASSERT_TRUE(RestoreHeader(*context_, header, url, "s3cret", message, code)) << message;
  EXPECT_EQ(std::get<std::int32_t>(Table(header).Records.at(0).at(3)), 1);  // the key type

  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  auto& entry = AddRestore(restore, url, jobs::btFull, "VaultCopy");
  entry.FEncryption = 1;
  entry.FPassword = jobs::ProtectJobPassword(jobs::AgentPublicKey(), "s3cret");
  MoveFilesOf(entry, "Vault", "VaultCopy");
  restore.MoveTo = true;  // an object stays in its bucket, and the report says so
  restore.MoveToFolder = folders_ / "restored";
  std::string report;
  ASSERT_TRUE(Restore(restore, report)) << report;
  EXPECT_TRUE(Contains(report, msg::kMoveFail + std::string(msg::kStoreObjectNotMoved) + url)) << report;
  EXPECT_EQ(Items("VaultCopy"), Items("Vault"));

  // The conversion reads the object to the same native file as the local one.
  const jobs::TOption options = server_->FOptions;
  const jobs::TSourceOpener openObjects = [&options](const std::string& name) {
    return objectstore::IsS3Url(name) ? OpenObjectSource(name, options) : nullptr;
  };
  jobs::ConvertFile(Backups() + "/vault.akb", folders_ / "local.bak", 1, "s3cret", true, openObjects);
  jobs::ConvertFile(url, folders_ / "stored.bak", 1, "s3cret", true, openObjects);
  const std::string native = Content(folders_ / "local.bak");
  EXPECT_GT(native.size(), 1000u);
  EXPECT_TRUE(Content(folders_ / "stored.bak") == native);
}

TEST_F(ReadFromStoreTest, EachCauseOfAFileTheStoreCannotGiveIsNamedAndNothingIsReportedGood) {
  CreateDatabase("Plain", 2);
  const std::string url = BackupToStore("Plain", jobs::btFull, "plain");
  const jobs::TOption good = server_->FOptions;
  jobs::TOption wrongKey = good, noEndpoint = good, down = good;
  wrongKey.S3SecretKey += "x";
  noEndpoint.S3Endpoint.clear();
  down.S3Endpoint = "http://127.0.0.1:9";
  struct Case {
    const char* label;
    jobs::TOption options;
    std::string file;
    int code;
    std::string text;
  } cases[] = {
      {"missing object", good, Url("daily/none.akb"), codec::spFileNotFound,
       objectstore::msg::kNoSuchKey + Url("daily/none.akb")},
      {"missing bucket", good, "s3://arkwell-no-such-bucket/plain.akb", codec::spFileNotFound,
       std::string(objectstore::msg::kNoSuchBucket) + "arkwell-no-such-bucket"},
      {"wrong keys", wrongKey, url, -1, std::string(objectstore::msg::kAccessDenied) + "SignatureDoesNotMatch)"},
      {"no endpoint", noEndpoint, url, -1, msg::kNoStoreEndpoint},
      {"endpoint down", down, url, -1, std::string(objectstore::msg::kNotAnswering) + "http://127.0.0.1:9"},
  };
  for (const Case& c : cases) {
    server_->FOptions = c.options;
    pugi::xml_document xml;
    std::string message;
    int code = 0;
    EXPECT_FALSE(RestoreFileList(*context_, xml, c.file, "", message, code)) << c.label;
    EXPECT_EQ(code, c.code) << c.label;
    EXPECT_TRUE(Contains(message, c.text)) << c.label << ": " << message;
    code = 0;
    EXPECT_FALSE(RestoreHeader(*context_, xml, c.file, "", message, code)) << c.label;
    EXPECT_TRUE(Contains(message, c.text)) << c.label << ": " << message;
  }

  // A restore of a missing object fails with the cause and leaves no database behind.
  server_->FOptions = good;
  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  MoveFilesOf(AddRestore(restore, Url("daily/none.akb"), jobs::btFull, "PlainCopy"), "Plain", "PlainCopy");
  std::string report;
  EXPECT_FALSE(Restore(restore, report));
  EXPECT_TRUE(Contains(report, objectstore::msg::kNoSuchKey + Url("daily/none.akb"))) << report;
  const auto rows = RestoreRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].ReturnCode, 0);
  jobs::SqlQuery query(*connection_);
  query.SetSQL("SELECT COUNT(*) FROM master..sysdatabases WHERE name = 'PlainCopy'");
  query.Open();
  EXPECT_EQ(query.Field(0).AsInteger(), 0);

  // A mask in a bucket that cannot be listed is no mask that matched nothing.
  jobs::TBackupInfo masked;
  masked.FAction = jobs::baRestore;
  AddRestore(masked, "s3://arkwell-no-such-bucket/logs/*.akb", jobs::btLog, "PlainCopy");
  EXPECT_FALSE(Restore(masked, report));
  EXPECT_TRUE(Contains(report, std::string(objectstore::msg::kNoSuchBucket) + "arkwell-no-such-bucket")) << report;
}

TEST_F(ReadFromStoreTest, ABackupIntoTheStoreIsVerifiedByReadingTheObjectBack) {
  CreateDatabase("Checked", 3);
  jobs::TBackupInfo job;
  job.BackupType = jobs::btFull;
  job.BackupFolder = Url("verified/");
  job.BackupFilename = "checked";
  job.VerifyFile = true;
  jobs::TDBOptionInfo* entry = job.FDatabases.Add();
  entry->DatabaseName = "Checked";
  entry->Selected = true;
  jobs::TTapsterInterface interface;
  std::string report;
  ASSERT_TRUE(RunBackup(interface, job, *context_, report)) << report;
  const std::string url = Url("verified/checked.akb");
  EXPECT_TRUE(Contains(report, msg::kValidatingFiles + std::string("\r\n") + url)) << report;
  jobs::TLogStorage log;
  log.Open(folders_ / "log/log.dat");
  const auto rows = log.ReadBackupLogs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Verified, 1);
  EXPECT_EQ(rows[0].FileName, url);

  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  MoveFilesOf(AddRestore(restore, url, jobs::btFull, "CheckedCopy"), "Checked", "CheckedCopy");
  ASSERT_TRUE(Restore(restore, report)) << report;
  EXPECT_EQ(Items("CheckedCopy"), Items("Checked"));
}

// The gateway killed while a restore streams from it: the restore gives up after its
// retries, and the report and the history say that reading the object stopped.
// A restore reads its object once: the chunk chain is checked as the data streams to the
// server, so an object cut at a chunk boundary fails the read before RESTORE has all of it;
// the server ends RESTORE as aborted and leaves the new database restoring.
TEST_F(ReadFromStoreTest, AnObjectCutAtAChunkBoundaryFailsItsRestoreAsTheDataStreams) {
  CreateWideDatabase("Cut", 9);  // 512 rows of 3.6 KB: stored, a chain of 1 MB chunks
  BackupToStore("Cut", jobs::btFull, "whole", {}, false);
  std::string bytes = Content(Backups() + "/whole.akb");
  std::size_t end = codec::kAkbHeaderSize + codec::kAkbDescriptionSize;
  for (int chunk = 0; chunk < 2; ++chunk) {
    ASSERT_LT(end + codec::kChunkHeaderSize, bytes.size());
    const auto header = codec::TChunkHeader::Load(reinterpret_cast<const std::uint8_t*>(bytes.data() + end));
    end += codec::kChunkHeaderSize + header.ExtraSize + header.PackedSize;
  }
  ASSERT_LT(end, bytes.size()) << "the backup is too small to cut";
  bytes.resize(end);
  const std::string cut = Backups() + "/cut.akb";
  std::ofstream(cut, std::ios::binary) << bytes;
  ASSERT_EQ(CephGateway::RunTool(CephGateway::Get().Rclone() + "copyto '" + cut + "' ':s3:" + bucket_.name() +
                                 "/daily/cut.akb'"),
            0);
  fs::remove_all(Backups());

  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  MoveFilesOf(AddRestore(restore, Url("daily/cut.akb"), jobs::btFull, "CutCopy"), "Cut", "CutCopy");
  std::string report;
  EXPECT_FALSE(Restore(restore, report));
  EXPECT_TRUE(Contains(report, codec::msg::kEndsEarly)) << report;
  jobs::SqlQuery query(*connection_);
  // The copy was new: the failed run drops it rather than leave a database restoring.
  query.SetSQL("SELECT DATABASEPROPERTYEX('CutCopy', 'Status')");
  query.Open();
  EXPECT_EQ(query.Field(0).AsString(), "");
}

TEST_F(ReadFromStoreTest, AGatewayKilledMidRestoreFailsTheRestoreNamingTheCause) {
  CreateWideDatabase("Bulk", 15);  // about 120 MB, stored: far more than the reader holds ahead
  const std::string url = BackupToStore("Bulk", jobs::btFull, "bulk", {}, false);
  fs::remove_all(Backups());
  jobs::TBackupInfo restore;
  restore.FAction = jobs::baRestore;
  MoveFilesOf(AddRestore(restore, url, jobs::btFull, "BulkCopy"), "Bulk", "BulkCopy");
  std::string report;
  bool restored = true;
  std::thread run([&] { restored = Restore(restore, report); });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (restore.RunProperties().Processed == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  CephGateway::Get().KillGateway();
  run.join();
  CephGateway::Get().Restart();
  EXPECT_FALSE(restored);
  EXPECT_TRUE(Contains(report, objectstore::msg::kReadGaveUp + url)) << report;
  const auto rows = RestoreRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].ReturnCode, 0);
}

}  // namespace
}  // namespace agent
