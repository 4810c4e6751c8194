// How many GETs the reader asks of a store for the reads a restore begins with: the file's
// header, then chunk header and payload by turn. Each small GET can cost a store's delayed
// reply, so the reads that follow a small one come from the piece it fetched.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "objectstore/ObjectReader.h"
#include "objectstore/tests/peer/StorePeer.h"

namespace objectstore {
namespace {

using testing::PeerAnswer;
using testing::PeerRequest;
using testing::StorePeer;

// An object of Size bytes (byte i is i mod 251) whose GETs it counts.
class CountingStore {
 public:
  explicit CountingStore(std::size_t Size)
      : FPeer([this, Size](const PeerRequest& request) { return Answer(request, Size); }) {}
  S3Endpoint Endpoint() const { return S3Endpoint{FPeer.Url(), "us-east-1", "KEY", "SECRET"}; }
  std::vector<std::string> Ranges() {
    std::lock_guard hold(FLock);
    return FRanges;
  }

 private:
  PeerAnswer Answer(const PeerRequest& request, std::size_t size) {
    const std::string etag = "ETag: \"e1\"\r\n";
    if (request.method == "HEAD") return PeerAnswer{.headers = etag, .length = static_cast<long long>(size)};
    const std::size_t at = request.head.find("range: bytes=");
    std::size_t from = 0, to = size - 1;
    if (at != std::string::npos) std::sscanf(request.head.c_str() + at, "range: bytes=%zu-%zu", &from, &to);
    to = std::min(to, size - 1);
    {
      std::lock_guard hold(FLock);
      FRanges.push_back(std::to_string(from) + "-" + std::to_string(to));
    }
    std::string body;
    for (std::size_t i = from; i <= to; ++i) body.push_back(static_cast<char>(i % 251));
    return PeerAnswer{.status = 206, .headers = etag, .body = body};
  }

  std::mutex FLock;
  std::vector<std::string> FRanges;
  StorePeer FPeer;
};

bool Holds(const std::vector<std::uint8_t>& Bytes, std::size_t Offset) {
  for (std::size_t i = 0; i < Bytes.size(); ++i)
    if (Bytes[i] != static_cast<std::uint8_t>((Offset + i) % 251)) return false;
  return true;
}

TEST(ObjectReaderRequests, ReadsThatFollowASmallOneComeFromThePieceItFetched) {
  CountingStore store(600000);
  ObjectReader reader(store.Endpoint(), S3Url{"b", "k.akb"}, {}, RetryPolicy{1, std::chrono::milliseconds(1)});
  // the header, then two chunks' headers and payloads: all inside the first 256 KB
  const std::pair<std::size_t, std::size_t> reads[] = {{0, 428}, {428, 24}, {452, 100000}, {100452, 24}, {100476, 100000}};
  for (const auto& [offset, count] : reads) {
    std::vector<std::uint8_t> bytes(count);
    ASSERT_EQ(reader.ReadAt(bytes.data(), static_cast<std::int64_t>(count), static_cast<std::int64_t>(offset)),
              static_cast<std::int64_t>(count));
    EXPECT_TRUE(Holds(bytes, offset)) << offset;
  }
  EXPECT_EQ(store.Ranges(), std::vector<std::string>{"0-262143"});
  // A small read near the end takes what is left; a large one is fetched as asked.
  std::vector<std::uint8_t> tail(10), large(300000);
  EXPECT_EQ(reader.ReadAt(tail.data(), 10, 599990), 10);
  EXPECT_TRUE(Holds(tail, 599990));
  EXPECT_EQ(reader.ReadAt(large.data(), 300000, 1000), 300000);
  EXPECT_TRUE(Holds(large, 1000));
  EXPECT_EQ(store.Ranges(), (std::vector<std::string>{"0-262143", "599990-599999", "1000-300999"}));
}

}  // namespace
}  // namespace objectstore
