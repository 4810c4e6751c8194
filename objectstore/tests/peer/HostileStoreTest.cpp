// The client against a store on loopback that misbehaves: listings that never end, replies
// that trickle, unbounded error texts, objects without an ETag, uploads it does not keep.
#include <gtest/gtest.h>

#include <atomic>

#include "objectstore/MultipartUpload.h"
#include "objectstore/ObjectReader.h"
#include "objectstore/S3Client.h"
#include "objectstore/tests/peer/StorePeer.h"

namespace objectstore {
namespace {

using testing::PeerAnswer;
using testing::PeerRequest;
using testing::StorePeer;

// StorePeer verifies no signature, so any key and secret are accepted.
S3Endpoint EndpointOf(const StorePeer& peer) { return S3Endpoint{peer.Url(), "us-east-1", "KEY", "SECRET"}; }
const RetryPolicy kOnce{1, std::chrono::milliseconds(1)};

// The error `call` throws; fails the test when it throws none.
S3Error ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const S3Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return S3Error(S3Error::Kind::InvalidUrl, "none");
}

// The key is "k" plus the number padded to six digits, so keys sort in numeric order; for example,
// Key(7) is "k000007".
std::string Key(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "k%06d", n);
  return text;
}

// A listing page holding one object, Key(page), with `token` as the continuation token.
std::string ObjectPage(int page, bool truncated, const std::string& token) {
  return "<ListBucketResult><IsTruncated>" + std::string(truncated ? "true" : "false") +
         "</IsTruncated><NextContinuationToken>" + token + "</NextContinuationToken><Contents><Key>" + Key(page) +
         "</Key><Size>1</Size></Contents></ListBucketResult>";
}

// A page of pending uploads holding one upload at `key`. The next key marker equals `key`, and the
// upload id marker is always "u".
std::string UploadPage(const std::string& key, bool truncated) {
  return "<ListMultipartUploadsResult><IsTruncated>" + std::string(truncated ? "true" : "false") +
         "</IsTruncated><NextKeyMarker>" + key + "</NextKeyMarker><NextUploadIdMarker>u</NextUploadIdMarker><Upload><Key>" +
         key + "</Key><UploadId>u</UploadId></Upload></ListMultipartUploadsResult>";
}

// A short bound on pages, so that a listing without end reaches it soon; pages past it end
// the listing, so that a client without the bound ends too.
constexpr int kMaxPages = 40;
// From page 80 on, pages report that the listing is not truncated. A client without the page bound
// would therefore stop after 80 requests, and the pages ≤ 40 check would catch it.
constexpr int kEndAfter = kMaxPages * 2;

// "Going back" alternates Key(1) and Key(0), so the marker on page 2 sorts before the one on page
// 1. The "without end" cases advance both tokens and keys, so only the page bound can end them.
TEST(HostileStore, ListingsThatDoNotAdvanceOrNeverEndFailAndTheCallersStopEndsThem) {
  struct Case {
    const char* name;
    std::function<std::string(int page)> answer;  // page counts from 1
    bool uploads;
    S3Error::Kind kind;
    const char* text;
    int stopAfter = 0;  // the caller stops once this many pages were served
  } cases[] = {
      {"the same upload marker", [](int n) { return UploadPage("stuck", n < kEndAfter); }, true,
       S3Error::Kind::BadReply, "does not advance"},
      {"an upload marker going back", [](int n) { return UploadPage(Key(n % 2), n < kEndAfter); }, true,
       S3Error::Kind::BadReply, "does not advance"},
      {"the same token", [](int n) { return ObjectPage(n, n < kEndAfter, "t"); }, false, S3Error::Kind::BadReply,
       "does not advance"},
      {"new tokens, the same page", [](int n) { return ObjectPage(1, n < kEndAfter, "t" + std::to_string(n)); }, false,
       S3Error::Kind::BadReply, "does not advance"},
      {"objects without end", [](int n) { return ObjectPage(n, n < kEndAfter, "t" + std::to_string(n)); }, false,
       S3Error::Kind::BadReply, "past the most pages"},
      {"uploads without end", [](int n) { return UploadPage(Key(n), n < kEndAfter); }, true, S3Error::Kind::BadReply,
       "past the most pages"},
      {"objects, stopped", [](int n) { return ObjectPage(n, n < kEndAfter, "t" + std::to_string(n)); }, false,
       S3Error::Kind::Stopped, "stopped", 5},
      {"uploads, stopped", [](int n) { return UploadPage(Key(n), n < kEndAfter); }, true, S3Error::Kind::Stopped,
       "stopped", 5},
  };
  for (const Case& c : cases) {
    std::atomic<int> pages{0};
    std::atomic<bool> stop{false};
    StorePeer peer([&](const PeerRequest&) {
      // Every request counts as a page. With stopAfter 5, the stop flag is raised while the fifth
      // page is served, so the client must check it before asking for a sixth.
      const int page = ++pages;
      if (c.stopAfter > 0 && page >= c.stopAfter) stop = true;
      return PeerAnswer{.body = c.answer(page)};
    });
    // Forty pages is the bound that "past the most pages" refers to.
    S3Client client(EndpointOf(peer), kOnce, RequestLimits{.maxListPages = kMaxPages});
    client.SetStop(&stop);
    const S3Error error = ErrorOf([&] {
      if (c.uploads) client.ListMultipartUploads("b", "p/");
      else client.ListObjects("b", "p/", "/");
    });
    EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
    EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << c.name << ": " << error.what();
    // A count of at most 40 shows the bound was reached well before the peer's own end at page 80.
    EXPECT_LE(pages, kMaxPages) << c.name;
    if (c.stopAfter > 0) {
      EXPECT_EQ(pages, c.stopAfter) << c.name;
    }
  }
}

TEST(HostileStore, AReplyThatTricklesEndsAtATimeLimitThatGrowsWithTheBytesAsked) {
  // Twenty bytes, one every 100 ms: far inside the low-speed check, past a 300 ms limit.
  StorePeer peer([](const PeerRequest&) {
    return PeerAnswer{.status = 206, .body = std::string(20, 'x'), .chunk = 1, .pause = std::chrono::milliseconds(100)};
  });
  const RequestLimits limits{.base = std::chrono::milliseconds(300), .minBytesPerSecond = 2};  // 20 bytes asked add 10 s
  S3Client client(EndpointOf(peer), kOnce, limits);
  const S3Error error = ErrorOf([&] { client.ListBuckets(); });
  EXPECT_EQ(error.kind(), S3Error::Kind::ConnectionCut) << error.what();
  EXPECT_NE(std::string(error.what()).find("time limit"), std::string::npos) << error.what();

  // Twenty bytes asked at 2 bytes per second add 10 s to the 300 ms base. The 2 s trickle (20 ×
  // 100 ms) therefore fits, while ListBuckets, with nothing asked, keeps the bare base limit.
  std::vector<std::uint8_t> into(20);
  EXPECT_EQ(client.GetRange("b", "k", 0, into), 20u);
}

TEST(HostileStore, TextsFromTheStoreAreCutAndKeptOnOneLine) {
  // A 1 MiB text is placed in the error message, in the error code, and in a body that is not a
  // listing.
  const std::string huge(1 << 20, 'm');
  struct Case {
    const char* name;
    PeerAnswer answer;
  } cases[] = {
      {"an error message", {.status = 400, .body = "<Error><Code>Odd\nCode</Code><Message>" + huge +
                                                  "\nforged log line</Message></Error>"}},
      {"an error code", {.status = 400, .body = "<Error><Code>" + huge + "</Code></Error>"}},
      {"a reply that is no listing", {.status = 200, .body = "<Other>\n" + huge + "</Other>"}},
  };
  for (const Case& c : cases) {
    StorePeer peer([&](const PeerRequest&) { return c.answer; });
    S3Client client(EndpointOf(peer), kOnce);
    const S3Error error = ErrorOf([&] { client.ListObjects("b", "p/"); });
    const std::string text = error.what();
    // The message must stay under 1000 characters, the code under 400, and the message must have
    // no line break, so the forged line cannot start a line of its own.
    EXPECT_LT(text.size(), 1000u) << c.name;
    EXPECT_LT(error.code().size(), 400u) << c.name;
    EXPECT_EQ(text.find('\n'), std::string::npos) << c.name << ": " << text;
  }
}

TEST(HostileStore, AnObjectWithoutAnETagIsNotRead) {
  StorePeer peer([](const PeerRequest& request) {
    // HEAD is answered with 200 and no ETag header, and every other request with 206.
    return PeerAnswer{.status = request.method == "HEAD" ? 200 : 206, .body = std::string(10, 'x')};
  });
  // The failure must come from constructing the reader, before any read is made.
  const S3Error error = ErrorOf([&] { ObjectReader reader(EndpointOf(peer), S3Url{"b", "k.akb"}, {}, kOnce); });
  EXPECT_EQ(error.kind(), S3Error::Kind::BadReply);
  EXPECT_NE(std::string(error.what()).find("no ETag"), std::string::npos) << error.what();
}

TEST(HostileStore, AnUploadIsCompleteOnlyWhenTheStoreShowsTheObjectAsWritten) {
  struct Case {
    const char* name;
    int headStatus;
    long long headLength;
    bool completes;
  } cases[] = {
      {"kept", 200, 100, true},
      {"nothing kept", 404, 0, false},
      {"kept short", 200, 40, false},
  };
  for (const Case& c : cases) {
    // After Complete, the HEAD decides each case: a 404, or a length of 40 against the 100 bytes
    // written, means the object was not kept.
    StorePeer peer([&](const PeerRequest& request) {
      if (request.method == "HEAD")
        return PeerAnswer{.status = c.headStatus, .headers = "ETag: \"e\"\r\n", .length = c.headLength};
      // The POST with "uploads" starts upload u1. PUTs answer parts with ETag "p", DELETE answers
      // an abort with 204, and the remaining request, the completing POST, gets a result with an
      // ETag.
      if (request.method == "POST" && request.Has("uploads"))
        return PeerAnswer{.body = "<InitiateMultipartUploadResult><UploadId>u1</UploadId></InitiateMultipartUploadResult>"};
      if (request.method == "PUT") return PeerAnswer{.headers = "ETag: \"p\"\r\n"};
      if (request.method == "DELETE") return PeerAnswer{.status = 204};
      return PeerAnswer{.body = "<CompleteMultipartUploadResult><ETag>\"e\"</ETag></CompleteMultipartUploadResult>"};
    });
    MultipartUpload upload(EndpointOf(peer), S3Url{"b", "full.akb"}, 100, 1);
    const std::string bytes(100, 'b');
    upload.Write(bytes.data(), bytes.size());
    if (c.completes) {
      EXPECT_NO_THROW(upload.Complete()) << c.name;
      continue;
    }
    const S3Error error = ErrorOf([&] { upload.Complete(); });
    // Only the HEAD that follows shows the failure, and the message must say the store "did not
    // keep" the object.
    EXPECT_NE(std::string(error.what()).find("did not keep"), std::string::npos) << c.name << ": " << error.what();
  }
}

}  // namespace
}  // namespace objectstore
