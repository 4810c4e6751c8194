// arkwell-service as a real process with the object store in its options: at its start it
// aborts the uploads that a killed run left in its journal (and deletes the staged object of
// one killed before it placed it), and its GetDir lists the store.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/host/AgentOptions.h"
#include "agent/reply/TableReply.h"
#include "agent/store/UploadJournal.h"
#include "agent/tests/integration/AgentFixture.h"
#include "objectstore/tests/gateway/CephGateway.h"
#include "platform/ServiceControl.h"

namespace {

using namespace agent_test;
using objectstore::testing::CephGateway;
using objectstore::testing::ScratchBucket;
namespace fs = std::filesystem;

constexpr const char* kServiceName = "ArkwellServiceTEST";

class AgentWithStore : public AgentFixture {
 protected:
  void TearDown() override {
    FControl->Uninstall(kServiceName);
    AgentFixture::TearDown();
  }
  std::unique_ptr<platform::ServiceControl> FControl = platform::ServiceControl::Launcher(std::chrono::seconds(10));
};

TEST_F(AgentWithStore, TheStartAbortsTheUploadsAKilledRunLeftAndGetDirListsTheStore) {
  if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: the switch would register a unit";
  ScratchBucket bucket("start");
  const objectstore::S3Endpoint& store = CephGateway::Get().endpoint();
  jobs::TOption options;
  agent::SetInstance(options, kInstance);
  options.LogFolder = *this / "log";
  options.S3Endpoint = store.url;
  options.S3AccessKey = store.accessKey;
  options.S3SecretKey = store.secretKey;
  agent::SaveToRegistry(options);

  // What an agent killed mid-backup leaves: an upload with a part, journaled.
  objectstore::S3Client client(store);
  const std::string id = client.CreateMultipartUpload(bucket.name(), "daily/killed.akb");
  client.UploadPart(bucket.name(), "daily/killed.akb", id, 2, std::vector<std::uint8_t>(1 << 20, 'x'));
  fs::create_directories(options.LogFolder);
  agent::JournalUpload(options.LogFolder, {bucket.name(), "daily/killed.akb", id});
  // And one killed between the upload of a verified backup and its placing: the staged
  // object, whole, still journaled.
  const std::string staged = client.CreateMultipartUpload(bucket.name(), "staged/placed.akb.partial");
  const std::string part =
      client.UploadPart(bucket.name(), "staged/placed.akb.partial", staged, 1, std::vector<std::uint8_t>(4096, 'z'));
  client.CompleteMultipartUpload(bucket.name(), "staged/placed.akb.partial", staged, {{1, part}});
  agent::JournalUpload(options.LogFolder, {bucket.name(), "staged/placed.akb.partial", staged});
  client.PutObject(bucket.name(), "daily/kept.akb", std::vector<std::uint8_t>(2048, 'y'));

  ASSERT_EQ(std::system((std::string(ARKWELL_SERVICE_EXECUTABLE) + " --install >/dev/null").c_str()), 0);
  FControl->Start(kServiceName);
  AgentCaller caller(AgentPipe());
  const TAnswer listing = caller.Must("GetDir \"s3://" + bucket.name() + "/daily\", \"\", \"1\"");
  EXPECT_EQ(listing.Code, 0) << listing.Text;
  EXPECT_EQ(listing.Kind, pipes::mkXml);
  const agent::TReplyTable table = agent::ReadTableReply(listing.Text);
  ASSERT_EQ(table.Records.size(), 1u) << listing.Text;
  EXPECT_EQ(std::get<std::string>(table.Records[0][0]), "kept.akb");
  EXPECT_EQ(std::get<std::int32_t>(table.Records[0][1]), 2);

  const TAnswer missing = caller.Must("GetDir \"s3://arkwell-no-such-bucket/\", \"\", \"1\"");
  EXPECT_EQ(missing.Code, -1);
  EXPECT_NE(missing.Text.find("the bucket does not exist"), std::string::npos) << missing.Text;

  FControl->Stop(kServiceName);  // the stop waits for the start's abort
  EXPECT_TRUE(client.ListMultipartUploads(bucket.name()).empty());
  EXPECT_TRUE(agent::JournaledUploads(options.LogFolder).empty());
  EXPECT_TRUE(client.FindObject(bucket.name(), "daily/kept.akb").has_value());
  EXPECT_FALSE(client.FindObject(bucket.name(), "staged/placed.akb.partial").has_value());
}

}  // namespace
