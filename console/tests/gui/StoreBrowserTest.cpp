// The server folder browser in the object store: the options dialog points the agent at a
// real gateway on loopback, and the browser lists its buckets and prefixes through the
// agent, against the stand-in and the extended procedure. The gateway starts once for
// this program.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "console/core/ServerFolders.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/OptionForm.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "jobs/server/ServerInfo.h"
#include "objectstore/tests/gateway/CephGateway.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/TaskHarness.h"

namespace console::gui {
namespace {

using objectstore::testing::CephGateway;

[[maybe_unused]] ::testing::Environment* const kGateway = ::testing::AddGlobalTestEnvironment(new CephGateway);

QStringList ChildNames(const QTreeWidgetItem* Node) {
  QStringList names;
  for (int i = 0; Node != nullptr && i < Node->childCount(); ++i) names << Node->child(i)->text(0);
  return names;
}

QStringList ListedFiles(const TOpenFileForm& Form) {
  QStringList names;
  for (int i = 0; i < Form.ListView->topLevelItemCount(); ++i) names << Form.ListView->topLevelItem(i)->text(0);
  return names;
}

class StoreBrowserTest : public e2e::EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    if (IsSkipped()) return;
    FServer.FID = "{7}";
    FServer.SetConnectionProperties(e2e::StandinLogin(Server().Port(), Server().SaPassword()));
    FServer.OnErrorBox = [this](const std::string& Text) { FErrors.push_back(Text); };
    ASSERT_TRUE(testing::RefreshOnWorker(FServer)) << FServer.FErrorText;
  }

  // The store's endpoint and keys typed into the options dialog and applied.
  void PointAgentAtGateway() {
    const objectstore::S3Endpoint& store = CephGateway::Get().endpoint();
    TOptionForm options;
    options.LoadServers({&FServer}, FServer.FID);
    options.EditS3Endpoint->setText(QString::fromStdString(store.url));
    options.EditS3Region->setText(QString::fromStdString(store.region));
    options.EditS3AccessKey->setText(QString::fromStdString(store.accessKey));
    options.EditS3SecretKey->setText(QString::fromStdString(store.secretKey));
    ASSERT_TRUE(options.ApplyOptions());
    ASSERT_TRUE(FErrors.empty()) << FErrors.front();
  }

  void Open(bool FileMode, const std::string& StartPath) {
    FForm.Prepare(FServer, FileMode, false, StartPath, fkBackupFiles);
    FForm.show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !FForm.Busy(); }, 60000));
  }

  jobs::TServerInfo FServer;
  std::vector<std::string> FErrors;
  TOpenFileForm FForm;
};

TEST_F(StoreBrowserTest, TheStoresDriveListsBucketsAndPrefixesThroughTheAgent) {
  objectstore::testing::ScratchBucket bucket("browse");
  {
    objectstore::S3Client client(CephGateway::Get().endpoint());
    const std::string bytes(3000, 'x');
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    for (const char* key : {"nightly/full.akb", "nightly/2024/log.akb", "nightly/notes.txt", "top.akb"})
      client.PutObject(bucket.name(), key, data);
  }
  PointAgentAtGateway();
  const QString bucketName = QString::fromStdString(bucket.name());

  // Walked to a prefix from the start folder; the drive lists the bucket, the prefix its
  // next-level prefix.
  Open(false, "s3://" + bucket.name() + "/nightly");
  ASSERT_NE(FForm.TreeView->currentItem(), nullptr);
  EXPECT_EQ(FForm.GetFolderPath(FForm.TreeView->currentItem()), "s3://" + bucket.name() + "/nightly/");
  EXPECT_EQ(FForm.EditPath->text(), QStringLiteral("s3://") + bucketName + QStringLiteral("/nightly"));
  EXPECT_EQ(ChildNames(FForm.TreeView->currentItem()), QStringList{QStringLiteral("2024")});
  const QTreeWidgetItem* drive = FForm.TreeView->currentItem()->parent()->parent();
  EXPECT_EQ(drive->text(0), QString::fromLatin1(kObjectStoreRoot));
  EXPECT_TRUE(ChildNames(drive).contains(bucketName));
  EXPECT_FALSE(FForm.btnNewFolder->isEnabled()) << "no folder is made in the store";
  FForm.btnOK->click();
  EXPECT_EQ(FForm.FolderPath(), "s3://" + bucket.name() + "/nightly");

  // File mode shows the backup files of the prefix.
  Open(true, "s3://" + bucket.name() + "/nightly/");
  EXPECT_EQ(ListedFiles(FForm), QStringList{QStringLiteral("full.akb")});
  FForm.btnCancel->click();
  EXPECT_TRUE(FErrors.empty()) << FErrors.front();
}

}  // namespace
}  // namespace console::gui
