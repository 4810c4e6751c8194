// Backup files streamed into a real gateway as multipart uploads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "codec/AKBFile.h"
#include "objectstore/MultipartUpload.h"
#include "objectstore/tests/gateway/CephGateway.h"

namespace objectstore {
namespace {

using testing::CephGateway;
using testing::ScratchBucket;

std::vector<std::uint8_t> ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the same backup file with the same settings into `akb` (a local file or a sink).
void WriteBackup(codec::TAKBFile& akb) {
  // A fixed seed and 40 blocks of 1 MiB make both calls write identical data.
  std::mt19937 random(11);
  std::vector<std::uint8_t> block(1 << 20);
  for (int i = 0; i < 40; ++i) {
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    akb.Write(block.data(), static_cast<std::int64_t>(block.size()));
  }
  akb.SetDescription("written after the data, so the header part is rewritten");
  akb.Flush();
  ASSERT_GT(akb.GetFileSize(), 32 << 20);  // three parts at least
}

TEST(UploadStream, BackupFileUploadedEqualsTheLocalFileWrittenWithTheSameSettings) {
  ScratchBucket bucket("stream");
  std::string local = (std::filesystem::temp_directory_path() / ("local-" + std::to_string(::getpid()) + ".akb")).string();
  {
    // The local file and the stream are opened with the same arguments, so the two results can be
    // compared byte for byte.
    codec::TAKBFile akb(local, codec::kOpenCreate, 1, 1, "secret", 2);
    WriteBackup(akb);
  }
  // The size of the local file is passed in as the object's expected size.
  MultipartUpload upload(CephGateway::Get().endpoint(), ParseS3Url("s3://" + bucket.name() + "/daily/full.akb"),
                         std::filesystem::file_size(local));
  {
    codec::TAKBFile akb(upload.OpenStream(), upload.target(), 1, 1, "secret", 2);
    WriteBackup(akb);
  }
  S3Client client(CephGateway::Get().endpoint());
  // Until Complete runs, nothing is visible at the key.
  EXPECT_FALSE(client.FindObject(bucket.name(), "daily/full.akb"));
  upload.Complete();

  std::string downloaded = local + ".down";
  // rclone downloads the object, so the comparison does not depend on the client under test.
  ASSERT_EQ(CephGateway::RunTool(CephGateway::Get().Rclone() + "copyto ':s3:" + bucket.name() +
                                 "/daily/full.akb' '" + downloaded + "'"),
            0);
  EXPECT_TRUE(ReadAll(downloaded) == ReadAll(local));
  // A completed upload must not remain listed as pending.
  EXPECT_TRUE(client.ListMultipartUploads(bucket.name()).empty());
  std::filesystem::remove(local);
  std::filesystem::remove(downloaded);
}

TEST(UploadStream, AnUploadNotCompletedLeavesNoObjectAndNoParts) {
  ScratchBucket bucket("abandoned");
  S3Client client(CephGateway::Get().endpoint());
  std::vector<std::uint8_t> bytes(20 << 20, 0x5a);
  {
    // This upload is given a size of 0, unlike the local file's size above.
    MultipartUpload upload(CephGateway::Get().endpoint(), ParseS3Url("s3://" + bucket.name() + "/x.akb"), 0);
    upload.Write(bytes.data(), bytes.size());
    upload.Write(bytes.data(), bytes.size());  // part 2 is on its way or landed
    EXPECT_EQ(client.ListMultipartUploads(bucket.name()).size(), 1u);
  }
  // The upload was dropped without Complete, and the test expects it aborted: no pending upload
  // and no object.
  EXPECT_TRUE(client.ListMultipartUploads(bucket.name()).empty());
  EXPECT_FALSE(client.FindObject(bucket.name(), "x.akb"));

  try {  // a missing bucket fails at the start, naming it
    MultipartUpload upload(CephGateway::Get().endpoint(), ParseS3Url("s3://arkwell-missing/x.akb"), 0);
    ADD_FAILURE();
  } catch (const S3Error& e) {
    EXPECT_EQ(e.kind(), S3Error::Kind::NoSuchBucket);
  }
}

}  // namespace
}  // namespace objectstore
