// Backup files read straight from a real gateway: through the codec, every mode reads
// the same as the local file; and each way the read can fail says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "codec/AKBFile.h"
#include "objectstore/Messages.h"
#include "objectstore/ObjectReader.h"
#include "objectstore/tests/gateway/CephGateway.h"

namespace objectstore {
namespace {

using testing::CephGateway;
using testing::ScratchBucket;
using Bytes = std::vector<std::uint8_t>;

// Small blocks, so that a file of a few MB streams through many of them and the window slides.
constexpr ReadAheadPolicy kSmallBlocks{256u << 10, 3, 4};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads the whole file in binary; a file that cannot be opened gives an empty vector.
Bytes ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rows of a table with some noise in them: each coder packs them, none to nothing.
Bytes SampleData(std::size_t size) {
  // The fixed seed makes every run use the same bytes.
  std::mt19937 random(7);
  Bytes data(size);
  // Of every 64 bytes, the first 48 cycle through the 13-character row text and the last 16 are
  // random: byte 10 is text, byte 50 is noise.
  for (std::size_t i = 0; i < size; ++i) data[i] = i % 64 < 48 ? std::uint8_t("id|label|row\n"[i % 13]) : std::uint8_t(random());
  return data;
}

Bytes Decoded(codec::TAKBFile& file) {
  file.RequireWholeData();
  // Reads in pieces of 300001 bytes until Read returns 0 or less, so the piece size matches no
  // power-of-two block size.
  Bytes out, piece(300001);
  for (std::int64_t n; (n = file.Read(piece.data(), std::int64_t(piece.size()))) > 0;)
    out.insert(out.end(), piece.begin(), piece.begin() + n);
  return out;
}

class ObjectReaderTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test programs running at once from sharing a file.
  std::string LocalFile(const std::string& name) const {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".akb")).string();
  }
  void Upload(const std::string& key, const Bytes& bytes) const { client_.PutObject(bucket_.name(), key, bytes); }
  S3Url Url(const std::string& key) const { return ParseS3Url("s3://" + bucket_.name() + "/" + key); }

  // bucket_ is declared before client_, so it is built first and removed last.
  ScratchBucket bucket_{"reader"};
  // mutable lets the const helper Upload use the client.
  mutable S3Client client_{CephGateway::Get().endpoint()};
};

TEST_F(ObjectReaderTest, EveryModeReadsFromTheStoreAsFromTheLocalFile) {
  struct Case {
    int level;
    const char* password;
    int threads;
  } cases[] = {{-1, "", 1}, {-1, "secret", 3}, {0, "", 1}, {1, "", 3}, {2, "", 1}, {3, "", 1},
               {4, "", 1},  {5, "secret", 1}, {6, "", 3}, {7, "", 1}, {8, "", 3}};
  const Bytes data = SampleData((3u << 20) + 4321);  // a short chunk last: where a writer ends
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (*c.password ? " encrypted" : "") + ", threads " +
                 std::to_string(c.threads));
    const std::string local = LocalFile("mode");
    {
      // The inner scope destroys the writer, and so finishes the file, before ReadAll uploads it.
      codec::TAKBFile writer(local, codec::kOpenCreate, c.level, 1, c.password);
      writer.Write(data.data(), std::int64_t(data.size()));
      writer.SetDescription("read from the store");
    }
    const std::string key = "modes/level" + std::to_string(c.level) + ".akb";
    Upload(key, ReadAll(local));
    // The local read is checked against the data too, so a mismatch from the store points at the
    // reader, not at the codec.
    codec::TAKBFile fromFile(local, codec::kOpenReadShared, 0, 1, c.password, c.threads);
    // The small blocks make the 3 MiB object span many blocks, so the read-ahead window moves
    // during the read.
    codec::TAKBFile fromStore(std::make_unique<ObjectReader>(CephGateway::Get().endpoint(), Url(key), kSmallBlocks),
                              Url(key).ToString(), 1, c.password, c.threads);
    EXPECT_EQ(fromStore.Description(), "read from the store");
    EXPECT_EQ(fromStore.GetFileSize(), fromFile.GetFileSize());
    const Bytes expected = Decoded(fromFile);
    ASSERT_EQ(expected, data);
    // EXPECT_TRUE on == keeps a failure from printing both vectors of megabytes.
    EXPECT_TRUE(Decoded(fromStore) == expected);
    std::filesystem::remove(local);
  }
}

// The object is not walked before it is read (that would stream it twice): the cut shows
// at the read that reaches it.
TEST_F(ObjectReaderTest, AnObjectCutShortIsRefusedAsItsDataStreams) {
  const std::string local = LocalFile("cut");
  {
    codec::TAKBFile writer(local, codec::kOpenCreate, -1, 0, "");
    const Bytes data = SampleData((3u << 20) + 10);  // stored: cut after the second whole block
    writer.Write(data.data(), std::int64_t(data.size()));
  }
  Bytes bytes = ReadAll(local);
  // Only the front of the file is uploaded; opening at 679 still succeeds, and the loss appears
  // only when Decoded reaches the missing data.
  bytes.resize(428 + 2 * (24 + (1u << 20)));
  Upload("cut.akb", bytes);
  codec::TAKBFile fromStore(std::make_unique<ObjectReader>(CephGateway::Get().endpoint(), Url("cut.akb")),
                            Url("cut.akb").ToString(), 0, "");
  try {
    Decoded(fromStore);
    ADD_FAILURE() << "a cut object passed";
  } catch (const std::exception& error) {
    // Any std::exception is accepted; only its text is checked.
    EXPECT_TRUE(Contains(error.what(), "the file is incomplete")) << error.what();
  }
  std::filesystem::remove(local);
}

TEST_F(ObjectReaderTest, EachCauseOfAnObjectThatCannotBeOpenedIsNamed) {
  Upload("there.akb", SampleData(1000));
  S3Endpoint wrongSecret = CephGateway::Get().endpoint();
  // The access key stays valid, so the store refuses the signature rather than the key.
  wrongSecret.secretKey += "x";
  S3Endpoint unknownKey = CephGateway::Get().endpoint();
  unknownKey.accessKey = "NOSUCHACCESSKEY00000";
  S3Endpoint down = CephGateway::Get().endpoint();
  // Port 9 is the discard port, where nothing listens.
  down.url = "http://127.0.0.1:9";  // discard port: nothing listens
  struct Case {
    const char* label;
    S3Endpoint endpoint;
    std::string url;
    S3Error::Kind kind;
    std::string text;
  } cases[] = {
      {"missing object", CephGateway::Get().endpoint(), Url("gone.akb").ToString(), S3Error::Kind::NoSuchKey,
       msg::kNoSuchKey + Url("gone.akb").ToString()},
      {"missing bucket", CephGateway::Get().endpoint(), "s3://arkwell-no-such-bucket/x.akb",
       S3Error::Kind::NoSuchBucket, std::string(msg::kNoSuchBucket) + "arkwell-no-such-bucket"},
      {"wrong secret", wrongSecret, Url("there.akb").ToString(), S3Error::Kind::AccessDenied,
       std::string(msg::kAccessDenied) + "SignatureDoesNotMatch)"},
      {"unknown access key", unknownKey, Url("there.akb").ToString(), S3Error::Kind::AccessDenied,
       std::string(msg::kAccessDenied) + "InvalidAccessKeyId)"},
      {"endpoint down", down, Url("there.akb").ToString(), S3Error::Kind::NotAnswering,
       std::string(msg::kNotAnswering) + down.url},
  };
  for (const Case& c : cases) {
    try {
      // The constructor is expected to throw, so opening already contacts the store; the short
      // retry policy keeps the endpoint-down case quick.
      ObjectReader reader(c.endpoint, ParseS3Url(c.url), {}, RetryPolicy{2, std::chrono::milliseconds(10)});
      ADD_FAILURE() << c.label << ": opened";
    } catch (const S3Error& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.label << ": " << error.what();
      // The expected texts end with the bucket name, the object's URL or the store's code, such as
      // "SignatureDoesNotMatch)".
      EXPECT_TRUE(Contains(error.what(), c.text)) << c.label << ": " << error.what();
    }
  }
}

TEST_F(ObjectReaderTest, AnObjectReplacedWhileItIsReadFailsTheRead) {
  const Bytes first = SampleData(2u << 20);
  Upload("replaced.akb", first);
  ObjectReader reader(CephGateway::Get().endpoint(), Url("replaced.akb"), kSmallBlocks);
  Bytes piece(100000);
  // The first 1000 bytes are read while the object is unchanged.
  ASSERT_EQ(reader.ReadAt(piece.data(), 1000, 0), 1000);
  EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + 1000, first.begin()));
  Bytes second = first;
  // The flipped byte is at 1500000, just past the range 1400000 to 1499999 that the later read
  // asks for, so the failure comes from the object having changed, not from comparing data.
  second[1500000] ^= 1;  // same size, another ETag
  Upload("replaced.akb", second);
  try {
    // Offset 1400000 lies far past the first read, and the test expects this read to fail with
    // HTTP 412 and the kObjectReplaced text.
    reader.ReadAt(piece.data(), std::int64_t(piece.size()), 1400000);
    ADD_FAILURE() << "read the replaced object";
  } catch (const S3Error& error) {
    EXPECT_EQ(error.httpStatus(), 412);
    EXPECT_EQ(error.what(), msg::kObjectReplaced + Url("replaced.akb").ToString());
  }
}

// A gateway killed while a backup file streams from it: the read gives up after its
// retries and says that reading stopped, and why; no byte after the cut is made up.
TEST_F(ObjectReaderTest, AGatewayKilledMidDownloadFailsTheReadNamingTheCause) {
  const std::string local = LocalFile("killed");
  const Bytes data = SampleData(8u << 20);
  {
    codec::TAKBFile writer(local, codec::kOpenCreate, -1, 0, "");
    writer.Write(data.data(), std::int64_t(data.size()));
  }
  Upload("killed.akb", ReadAll(local));
  // Two-block read-ahead windows keep little ahead of the read, and the retry count of 3 is what
  // the "(3 attempts)" text checked below expects.
  codec::TAKBFile fromStore(std::make_unique<ObjectReader>(CephGateway::Get().endpoint(), Url("killed.akb"),
                                                           ReadAheadPolicy{256u << 10, 2, 2},
                                                           RetryPolicy{3, std::chrono::milliseconds(50)}),
                            Url("killed.akb").ToString(), 0, "");
  Bytes piece(2u << 20);
  // The first 2 MiB arrive while the gateway is still up and must match the data.
  ASSERT_EQ(fromStore.Read(piece.data(), std::int64_t(piece.size())), std::int64_t(piece.size()));
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin()));
  CephGateway::Get().KillGateway();
  std::string failure;
  try {
    std::int64_t total = std::int64_t(piece.size());
    // If every remaining read succeeds, failure records how many bytes came without the gateway.
    for (std::int64_t n; (n = fromStore.Read(piece.data(), std::int64_t(piece.size()))) > 0;) total += n;
    failure = "read " + std::to_string(total) + " bytes without the gateway";
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // The gateway is restarted before the checks, so later tests in the program find it up even when
  // these checks fail.
  CephGateway::Get().Restart();
  EXPECT_TRUE(Contains(failure, msg::kReadGaveUp + Url("killed.akb").ToString() + " (3 attempts)")) << failure;
  // Either text is accepted, since the moment of the kill decides whether the connection was cut
  // or refused.
  EXPECT_TRUE(Contains(failure, msg::kNotAnswering) || Contains(failure, "connection to the object store was cut"))
      << failure;
  // After the failure, a further read returns 0 rather than trying again.
  EXPECT_EQ(fromStore.Read(piece.data(), 1), 0);  // the failure sticks
  std::filesystem::remove(local);
}

}  // namespace
}  // namespace objectstore
