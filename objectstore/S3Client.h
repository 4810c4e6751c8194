#pragma once
// A client of one S3-compatible object store, addressed path-style
// (endpoint/bucket/key), each request signed by libcurl with the store's keys.
//
// REQUIRES: one thread at a time per S3Client (it keeps one connection for reuse); use one
// client per thread for transfers in parallel. Every failure throws S3Error naming its cause.
//
// Bounded against a store that misbehaves: every request has a time limit that grows with
// the bytes it moves (RequestLimits), a listing ends after maxListPages pages and fails
// on a page that does not start past the keys listed before, and a stop flag the caller sets
// (SetStop) ends a request under way and every later one with Kind::Stopped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "objectstore/S3Error.h"

namespace objectstore {

struct S3Endpoint {
  std::string url;        // http(s)://host:port, no path
  std::string region = "us-east-1";
  std::string accessKey;
  std::string secretKey;  // kept in memory only while requests are made
};

struct ObjectInfo {
  std::string key;
  std::uint64_t size = 0;
  std::string etag;
  std::int64_t lastModified = 0;  // seconds since the epoch, UTC
};

struct ObjectListing {
  std::vector<ObjectInfo> objects;
  std::vector<std::string> commonPrefixes;  // with a delimiter: the "folders" below the prefix
};

struct UploadInfo {
  std::string key;
  std::string uploadId;
};

struct CompletedPart {
  int number = 0;
  std::string etag;
};

// How often a part or ranged read is tried again after a transient failure, and how long
// to wait before the first retry (doubled each time).
struct RetryPolicy {
  int attempts = 4;
  std::chrono::milliseconds firstDelay{250};
};

// How long one request may take in all: `base`, and one second more for every
// `minBytesPerSecond` bytes it sends or asks for. And how many pages a listing may have:
// a longer one fails (1,000 pages: a million keys at the usual 1,000 a page).
struct RequestLimits {
  std::chrono::milliseconds base{std::chrono::minutes(2)};
  std::uint64_t minBytesPerSecond = 32u << 10;
  int maxListPages = 1000;
};

class S3Client {
 public:
  explicit S3Client(S3Endpoint endpoint, RetryPolicy retry = {}, RequestLimits limits = {});
  ~S3Client();
  S3Client(const S3Client&) = delete;
  S3Client& operator=(const S3Client&) = delete;

  const S3Endpoint& endpoint() const { return endpoint_; }
  // Once `*stop` is true, a request under way ends and every later one fails at once
  // (S3Error Kind::Stopped). `stop` must outlive the client's use; null: never stopped.
  void SetStop(const std::atomic<bool>* stop) { stop_ = stop; }

  std::vector<std::string> ListBuckets();
  void CreateBucket(const std::string& bucket);
  void DeleteBucket(const std::string& bucket);

  void PutObject(const std::string& bucket, const std::string& key, std::span<const std::uint8_t> data);
  // Reads `into.size()` bytes from `offset`; returns how many came (fewer only at the end).
  // With `ifMatch` (an ETag as HeadObject gives it) the store answers only while the object
  // still has that ETag; otherwise HTTP 412.
  std::size_t GetRange(const std::string& bucket, const std::string& key, std::uint64_t offset,
                       std::span<std::uint8_t> into, const std::string& ifMatch = {});
  // The object's size and ETag. Throws NoSuchKey when it is missing.
  ObjectInfo HeadObject(const std::string& bucket, const std::string& key);
  std::optional<ObjectInfo> FindObject(const std::string& bucket, const std::string& key);
  void DeleteObject(const std::string& bucket, const std::string& key);
  // Every object under `prefix` (all pages); with a delimiter, the next level's prefixes too.
  ObjectListing ListObjects(const std::string& bucket, const std::string& prefix,
                            const std::string& delimiter = {});

  std::string CreateMultipartUpload(const std::string& bucket, const std::string& key);
  // Retried under the policy; returns the part's ETag.
  std::string UploadPart(const std::string& bucket, const std::string& key, const std::string& uploadId,
                         int partNumber, std::span<const std::uint8_t> data);
  void CompleteMultipartUpload(const std::string& bucket, const std::string& key,
                               const std::string& uploadId, const std::vector<CompletedPart>& parts);
  void AbortMultipartUpload(const std::string& bucket, const std::string& key, const std::string& uploadId);
  // A server-side copy within `bucket` of the whole object `sourceKey` of `size` bytes (the
  // store takes up to 5 GB). One that the store answers with an error document fails as
  // any other error.
  void CopyObject(const std::string& bucket, const std::string& key, const std::string& sourceKey,
                  std::uint64_t size);
  std::vector<UploadInfo> ListMultipartUploads(const std::string& bucket, const std::string& prefix = {});

 private:
  struct Request;
  struct Reply;
  Reply Perform(const Request& request);
  Reply PerformWithRetries(const Request& request);

  void ThrowIfStopped() const;

  S3Endpoint endpoint_;
  RetryPolicy retry_;
  RequestLimits limits_;
  const std::atomic<bool>* stop_ = nullptr;
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// Percent-encodes `text` as signed S3 requests need: all but A-Z a-z 0-9 - _ . ~, and
// also '/' unless `keepSlash`.
std::string UriEncode(const std::string& text, bool keepSlash);

}  // namespace objectstore
