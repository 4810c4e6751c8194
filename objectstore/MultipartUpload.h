#pragma once
// One object written as a stream: the bytes go up as a multipart upload, several parts in
// flight on threads of their own, with no local copy. The object exists only once
// Complete() succeeds, which takes a HEAD showing an object of the size written; a
// failure, or an end without Complete(), aborts the upload so that no parts are left behind.
//
// The first part is held in memory until Complete(), so that a writer may go back and
// rewrite bytes in it (a file header written last). Memory: about (inFlight + 2) parts.
//
// REQUIRES: one writing thread. Errors throw S3Error; the first failed part fails every
// later call, and the upload is aborted.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "objectstore/S3Client.h"
#include "objectstore/S3Url.h"

namespace objectstore {

inline constexpr std::size_t kMinPartSize = std::size_t{16} << 20;
inline constexpr std::size_t kMaxPlannedPartSize = std::size_t{64} << 20;
inline constexpr int kMaxParts = 10000;

// 16 MiB, or more up to 64 MiB when `expectedSize` would need more than 10,000 parts;
// beyond 64 MiB x 10,000 the part grows as far as needed.
std::size_t ChoosePartSize(std::uint64_t expectedSize);

class MultipartUpload {
 public:
  MultipartUpload(const S3Endpoint& endpoint, S3Url target, std::uint64_t expectedSize, int inFlight = 4);
  ~MultipartUpload();  // aborts unless completed; never throws
  MultipartUpload(const MultipartUpload&) = delete;
  MultipartUpload& operator=(const MultipartUpload&) = delete;

  void Write(const void* data, std::size_t size);
  // Overwrites bytes already written. REQUIRES: offset + size within the first part.
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  std::uint64_t Size() const { return size_; }
  std::size_t PartSize() const { return partSize_; }

  void Complete();
  void Abort();  // best effort: a store that does not answer keeps the parts until it does

  // A write-only stdio stream on this upload (seeks within the first part or to the end).
  // The caller closes it before Complete(); closing does not complete.
  std::FILE* OpenStream();

  const std::string& target() const { return where_; }
  const std::string& uploadId() const { return uploadId_; }
  // Throws the first failure of a part, if one failed.
  void RethrowFailure();

 private:
  struct Part {
    int number;
    std::vector<std::uint8_t> bytes;
  };
  void Send(Part part);
  void Worker();
  void StopWorkers();
  std::size_t NextPartSize() const;

  S3Endpoint endpoint_;
  S3Url url_;
  std::string where_;
  S3Client control_;
  std::string uploadId_;
  std::size_t partSize_;
  int inFlight_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> first_;    // part 1, sent last
  std::vector<std::uint8_t> current_;  // the part being filled (2 and later)
  int nextNumber_ = 2;
  bool completed_ = false;
  bool aborted_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Part> queue_;
  int busy_ = 0;
  bool stopping_ = false;
  std::vector<CompletedPart> done_;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

}  // namespace objectstore
