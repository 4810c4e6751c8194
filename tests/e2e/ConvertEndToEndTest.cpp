// A backup that the real agent wrote through the virtual device, converted on this machine
// into a native backup file, is read by the server from disk: RESTORE HEADERONLY lists
// it and RESTORE DATABASE ... WITH MOVE brings the rows back. Plain and encrypted.
#include <filesystem>

#include "jobs/model/JobPassword.h"
#include "jobs/model/Option.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class ConvertEndToEnd : public EndToEndFixture {
 protected:
  // The rows of the first result set of Sql, "a|b" each; the error as the only row.
  std::vector<std::string> Rows(const std::string& Sql) {
    if (!Server().Client().Execute(Sql)) return {"error: " + Server().Error()};
    return Server().Client().Rows();
  }

  // Converts Akb with the worker of the console's task, as the wizard hands it over.
  std::string Convert(const std::string& Akb, int KeyType, const std::string& Password) {
    jobs::TConvertToMTFInfo task;
    jobs::TRestoreFileInfo& file = *task.FFiles.Add();
    file.FSourceFile = Akb;
    file.FEncryption = KeyType;
    file.FPassword = Password;
    file.FUndoFile = Folder("native");
    fs::create_directories(file.FUndoFile);
    std::string detail;
    jobs::TConvertToMTFThread worker(task);
    worker.SetOnProgress([&](const void*, int, jobs::TProgressState State, const std::string& Text) {
      if (State == jobs::psSuccessful || State == jobs::psFailed) detail = (State == jobs::psFailed ? "failed: " : "") + Text;
    });
    worker.Execute();
    return detail;
  }

  // Restores Native under Database with every file moved into the test's folder.
  void ExpectRestoresFromDisk(const std::string& Native, const std::string& Database) {
    const std::vector<std::string> header = Rows("RESTORE HEADERONLY FROM DISK = " + SqlLiteral(Native));
    ASSERT_EQ(header.size(), 1u) << header.at(0);
    EXPECT_NE(header[0].find("|" + std::string(kSampleDatabase) + "|"), std::string::npos) << header[0];

    std::string moves;
    for (const std::string& row : Rows("RESTORE FILELISTONLY FROM DISK = " + SqlLiteral(Native))) {
      const std::string logical = row.substr(0, row.find('|'));
      moves += ", MOVE " + SqlLiteral(logical) + " TO " + SqlLiteral(Folder(Database + "_" + logical + ".db"));
    }
    ASSERT_FALSE(moves.empty());
    ASSERT_TRUE(Server().Sql("RESTORE DATABASE [" + Database + "] FROM DISK = " + SqlLiteral(Native) + " WITH RECOVERY" +
                             moves))
        << Server().Error();
    const std::vector<std::string> original = Server().Items(kSampleDatabase);
    EXPECT_EQ(original.size(), static_cast<size_t>(kSampleRows));
    EXPECT_EQ(Server().Items(Database), original);
  }
};

TEST_F(ConvertEndToEnd, AnAgentWrittenBackupConvertsToANativeFileThatRestoresFromDisk) {
  const TCallResult backup = Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("backups"), "sample")));
  ASSERT_EQ(backup.Code, "0") << backup.Joined(1);
  const std::string detail = Convert(Folder("backups") + "/sample.akb", -1, "");
  const std::string native = Folder("native") + "/sample.bak";
  EXPECT_EQ(detail, "This operation completed successfully.\r\n\r\n" + Folder("backups") + "/sample.akb to " + native);
  ExpectRestoresFromDisk(native, "SampleNative");
}

TEST_F(ConvertEndToEnd, AnEncryptedBackupConvertsWithItsPasswordOnly) {
  const TCallResult options = Call("GetOptions");
  ASSERT_EQ(options.Code, "0") << options.Error;
  jobs::TOption agentOptions;
  agentOptions.LoadFromPayload(options.Text);
  const TEncryption encryption{1, jobs::ProtectJobPassword(agentOptions.FAgentPublicKey, "Secret#1")};
  const TCallResult backup =
      Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("backups"), "sealed", encryption)));
  ASSERT_EQ(backup.Code, "0") << backup.Joined(1);
  const std::string akb = Folder("backups") + "/sealed.akb";

  EXPECT_EQ(Convert(akb, 1, "wrong").rfind("failed: ", 0), 0u);
  EXPECT_TRUE(fs::is_empty(Folder("native")));
  EXPECT_EQ(Convert(akb, 1, "Secret#1").rfind("failed: ", 0), std::string::npos);
  ExpectRestoresFromDisk(Folder("native") + "/sealed.bak", "SampleSealedNative");
}

}  // namespace
}  // namespace e2e
