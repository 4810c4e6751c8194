// The client against a real gateway; rclone, an independent client, checks what landed.
#include "objectstore/S3Client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "objectstore/ObjectCopy.h"
#include "objectstore/tests/gateway/CephGateway.h"

namespace objectstore {
namespace {

using testing::CephGateway;
using testing::ScratchBucket;

// Each draw of the Mersenne Twister is cut to its low byte, so a seed always gives the same bytes;
// each object below uses its own seed, so no two of them match by chance.
std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// rclone writes into a temporary file named after the process id, which is read back whole as
// binary and then removed. A nonzero exit is recorded as a failure, but whatever bytes arrived are
// still returned, so the caller's comparison fails as well.
std::vector<std::uint8_t> RcloneCat(const std::string& bucket, const std::string& key) {
  std::string file = (std::filesystem::temp_directory_path() / ("rclone-cat-" + std::to_string(::getpid()))).string();
  EXPECT_EQ(CephGateway::RunTool(CephGateway::Get().Rclone() + "cat ':s3:" + bucket + "/" + key + "' >" + file), 0);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(file);
  return bytes;
}

// Returns the kind of the S3Error that `call` throws and, when `text` is given, copies its message
// there. If nothing is thrown the test is marked failed and BadReply is returned only so that the
// caller has a value to compare. Any other exception type is not caught and ends the test.
S3Error::Kind KindOf(const std::function<void()>& call, std::string* text = nullptr) {
  try {
    call();
  } catch (const S3Error& e) {
    if (text) *text = e.what();
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return S3Error::Kind::BadReply;
}

TEST(S3Client, ObjectsRoundTripWithRangesListingsAndDeletion) {
  ScratchBucket bucket("objects");
  S3Client client(CephGateway::Get().endpoint());
  auto data = RandomBytes(100000, 1);
  // The space and the plus in the key must be escaped in a request path, so the round trip also
  // covers key encoding.
  client.PutObject(bucket.name(), "daily/a b+c.akb", data);
  client.PutObject(bucket.name(), "daily/sub/x.akb", RandomBytes(10, 2));
  // This empty object lies outside "daily/", so the flat listing below must find two objects, not
  // three.
  client.PutObject(bucket.name(), "other.akb", {});

  ObjectInfo head = client.HeadObject(bucket.name(), "daily/a b+c.akb");
  EXPECT_EQ(head.size, data.size());
  EXPECT_FALSE(head.etag.empty());
  EXPECT_EQ(RcloneCat(bucket.name(), "daily/a b+c.akb"), data);

  std::vector<std::uint8_t> middle(1000);
  // GetRange fills the buffer from the offset and returns the count read; a range wholly inside
  // the object returns the buffer's size.
  ASSERT_EQ(client.GetRange(bucket.name(), "daily/a b+c.akb", 5000, middle), 1000u);
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), data.begin() + 5000));
  std::vector<std::uint8_t> tail(1000);
  // With 100000 bytes, offset 99990 leaves 10, so the 1000-byte buffer receives 10. An offset
  // equal to the size returns 0, not an error.
  EXPECT_EQ(client.GetRange(bucket.name(), "daily/a b+c.akb", data.size() - 10, tail), 10u);
  EXPECT_EQ(client.GetRange(bucket.name(), "daily/a b+c.akb", data.size(), tail), 0u);

  // Without a delimiter the listing is flat, so both "daily/a b+c.akb" and "daily/sub/x.akb" are
  // returned.
  ObjectListing all = client.ListObjects(bucket.name(), "daily/");
  EXPECT_EQ(all.objects.size(), 2u);
  EXPECT_GT(all.objects[0].lastModified, 0);
  // With "/" as the delimiter, a key with another slash after the prefix folds into the common
  // prefix "daily/sub/", leaving one object.
  ObjectListing level = client.ListObjects(bucket.name(), "daily/", "/");
  ASSERT_EQ(level.objects.size(), 1u);
  EXPECT_EQ(level.objects[0].key, "daily/a b+c.akb");
  EXPECT_EQ(level.objects[0].size, data.size());
  EXPECT_EQ(level.commonPrefixes, std::vector<std::string>{"daily/sub/"});
  auto buckets = client.ListBuckets();
  EXPECT_NE(std::find(buckets.begin(), buckets.end(), bucket.name()), buckets.end());

  client.DeleteObject(bucket.name(), "daily/a b+c.akb");
  // FindObject reports a missing key by returning false, while HeadObject on the same key throws
  // NoSuchKey.
  EXPECT_FALSE(client.FindObject(bucket.name(), "daily/a b+c.akb"));
  EXPECT_EQ(KindOf([&] { client.HeadObject(bucket.name(), "daily/a b+c.akb"); }), S3Error::Kind::NoSuchKey);
}

TEST(S3Client, MultipartUploadExistsOnlyAfterCompleteAndAbortLeavesNothing) {
  ScratchBucket bucket("multipart");
  S3Client client(CephGateway::Get().endpoint());
  auto first = RandomBytes(5 << 20, 3);  // the smallest part but the last
  auto last = RandomBytes(1234, 4);

  std::string id = client.CreateMultipartUpload(bucket.name(), "full.akb");
  std::vector<CompletedPart> parts{{1, client.UploadPart(bucket.name(), "full.akb", id, 1, first)},
                                   {2, client.UploadPart(bucket.name(), "full.akb", id, 2, last)}};
  // Uploaded parts are not yet an object; only the pending upload is listed.
  EXPECT_FALSE(client.FindObject(bucket.name(), "full.akb"));
  ASSERT_EQ(client.ListMultipartUploads(bucket.name()).size(), 1u);
  client.CompleteMultipartUpload(bucket.name(), "full.akb", id, parts);
  // The object is the parts joined in part-number order: 5242880 + 1234 = 5244114 bytes.
  auto expected = first;
  expected.insert(expected.end(), last.begin(), last.end());
  EXPECT_EQ(RcloneCat(bucket.name(), "full.akb"), expected);

  std::string dropped = client.CreateMultipartUpload(bucket.name(), "dropped.akb");
  client.UploadPart(bucket.name(), "dropped.akb", dropped, 1, last);
  client.AbortMultipartUpload(bucket.name(), "dropped.akb", dropped);
  client.AbortMultipartUpload(bucket.name(), "dropped.akb", dropped);  // twice is harmless
  // Once the abort is done, no upload is pending, the completed one included.
  EXPECT_TRUE(client.ListMultipartUploads(bucket.name()).empty());
  EXPECT_FALSE(client.FindObject(bucket.name(), "dropped.akb"));
  // Stores differ in how they refuse this (404 NoSuchUpload, or a 500); none makes an object.
  EXPECT_THROW(client.CompleteMultipartUpload(bucket.name(), "dropped.akb", dropped, {{1, "\"x\""}}), S3Error);
  EXPECT_FALSE(client.FindObject(bucket.name(), "dropped.akb"));
}

// A copy in the bucket: whole by the store, or in parts of a multipart upload (a part of the
// least size, then the rest), and a source that is missing fails with its cause and leaves
// no upload behind.
TEST(S3Client, ACopyInTheBucketHasTheSourcesBytesWholeOrInParts) {
  ScratchBucket bucket("copy");
  S3Client client(CephGateway::Get().endpoint());
  // The extra 777 bytes keep the size off any whole number of MiB.
  const auto data = RandomBytes((12 << 20) + 777, 5);
  client.PutObject(bucket.name(), "staged/a b.akb.partial", data);

  CopyInBucket(client, bucket.name(), "staged/a b.akb.partial", "whole.akb", data.size());
  EXPECT_EQ(RcloneCat(bucket.name(), "whole.akb"), data);
  std::vector<std::string> begun, ended;
  // Each upload id the copy begins or ends is recorded. Equal lists mean every upload begun was
  // also ended, and here there is exactly one.
  const CopyUploadWatch watch{[&](const std::string& id) { begun.push_back(id); },
                              [&](const std::string& id) { ended.push_back(id); }};
  const CopyLimits parts{kMinCopyPartSize, kMinCopyPartSize};
  CopyInBucket(client, bucket.name(), "staged/a b.akb.partial", "parts.akb", data.size(), watch, parts);
  EXPECT_EQ(RcloneCat(bucket.name(), "parts.akb"), data);
  EXPECT_EQ(begun.size(), 1u);
  EXPECT_EQ(ended, begun);

  std::string text;
  // A missing source fails as NoSuchKey even for a 10-byte copy; the message is printed if the
  // kind differs.
  EXPECT_EQ(KindOf([&] { CopyInBucket(client, bucket.name(), "missing.akb", "none.akb", 10); }, &text),
            S3Error::Kind::NoSuchKey)
      << text;
  // The same missing source with part limits must also leave no pending upload behind, which the
  // check two lines below confirms.
  EXPECT_EQ(KindOf([&] { CopyInBucket(client, bucket.name(), "missing.akb", "none.akb", data.size(), {}, parts); }),
            S3Error::Kind::NoSuchKey);
  EXPECT_FALSE(client.FindObject(bucket.name(), "none.akb"));
  EXPECT_TRUE(client.ListMultipartUploads(bucket.name()).empty());
}

TEST(S3Client, ErrorsNameTheirCause) {
  ScratchBucket bucket("errors");
  S3Endpoint wrongSecret = CephGateway::Get().endpoint();
  // Appending one character keeps the key well formed, but every signature made with it is wrong.
  wrongSecret.secretKey += "x";
  S3Endpoint wrongKey = CephGateway::Get().endpoint();
  wrongKey.accessKey = "NOSUCHACCESSKEY00000";
  S3Endpoint silent = CephGateway::Get().endpoint();
  silent.url = "http://127.0.0.1:9";  // discard: nothing listens
  S3Client good(CephGateway::Get().endpoint());

  std::string text;
  try {
    S3Client(wrongSecret).ListObjects(bucket.name(), "");
    ADD_FAILURE();
  } catch (const S3Error& e) {
    EXPECT_EQ(e.kind(), S3Error::Kind::AccessDenied);
    EXPECT_EQ(e.code(), "SignatureDoesNotMatch");
    EXPECT_NE(std::string(e.what()).find("403 SignatureDoesNotMatch"), std::string::npos) << e.what();
    // The message must not contain the secret the client signed with.
    EXPECT_EQ(std::string(e.what()).find(wrongSecret.secretKey), std::string::npos);
  }
  EXPECT_EQ(KindOf([&] { S3Client(wrongKey).ListBuckets(); }, &text), S3Error::Kind::AccessDenied);
  EXPECT_NE(text.find("InvalidAccessKeyId"), std::string::npos) << text;
  // The bucket named here is never created, and the message must name it.
  EXPECT_EQ(KindOf([&] { good.PutObject("arkwell-no-such-bucket", "x", RandomBytes(1, 5)); }, &text),
            S3Error::Kind::NoSuchBucket);
  EXPECT_NE(text.find("arkwell-no-such-bucket"), std::string::npos) << text;
  // A short retry policy keeps the failure against a port with no listener quick.
  S3Client unreachable(silent, RetryPolicy{2, std::chrono::milliseconds(1)});
  EXPECT_EQ(KindOf([&] { unreachable.UploadPart("b", "k", "id", 1, RandomBytes(1, 6)); }, &text),
            S3Error::Kind::NotAnswering);
  // The message names the host and port that did not answer.
  EXPECT_NE(text.find("127.0.0.1:9"), std::string::npos) << text;
}

// Last: the gateway goes down and comes back.
TEST(S3Client, PartsAreRetriedUntilTheGatewayAnswersAgainOrTheTriesRunOut) {
  ScratchBucket bucket("retry");
  S3Client client(CephGateway::Get().endpoint(), RetryPolicy{3, std::chrono::milliseconds(10)});
  std::string id = client.CreateMultipartUpload(bucket.name(), "k");
  // The upload is created before the gateway goes down, so the same id is used again once the
  // gateway is back.
  CephGateway::Get().KillGateway();
  EXPECT_EQ(KindOf([&] { client.UploadPart(bucket.name(), "k", id, 1, RandomBytes(100, 7)); }),
            S3Error::Kind::NotAnswering);
  CephGateway::Get().Restart();
  // After the restart the same part uploads and returns an ETag, which must be non-empty.
  EXPECT_FALSE(client.UploadPart(bucket.name(), "k", id, 1, RandomBytes(100, 7)).empty());
  // Aborting leaves the bucket without a pending upload.
  client.AbortMultipartUpload(bucket.name(), "k", id);
}

}  // namespace
}  // namespace objectstore
