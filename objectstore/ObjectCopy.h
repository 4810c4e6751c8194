#pragma once
// A copy of an object into another key of its bucket: one CopyObject, made by the store
// itself, for an object up to the store's limit of 5 GB; above it a multipart upload whose
// parts are read from the source and sent again (a part copy of the store would need two
// copy headers that this libcurl signs in the wrong order). The target exists only once
// the copy is whole; a failed multipart copy is aborted.
//
// REQUIRES: the client is used by this thread only while the copy runs. Errors: S3Error.
#include <cstdint>
#include <functional>
#include <string>

#include "objectstore/S3Client.h"

namespace objectstore {

inline constexpr std::uint64_t kMaxSingleCopy = std::uint64_t{5} << 30;
inline constexpr std::uint64_t kCopyPartSize = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMinCopyPartSize = std::uint64_t{5} << 20;  // the store's least, but for the last part

// Told of a multipart copy's upload once it is created and once it was completed or its
// abort confirmed, so that an upload a kill leaves can be aborted later.
struct CopyUploadWatch {
  std::function<void(const std::string& uploadId)> begun;
  std::function<void(const std::string& uploadId)> ended;
};

struct CopyLimits {
  std::uint64_t singleCopy = kMaxSingleCopy;  // the largest object copied by one CopyObject
  std::uint64_t partSize = kCopyPartSize;     // at least kMinCopyPartSize; grown for 10,000 parts
};

// Copies `from` (of `size` bytes) to `to` in `bucket`.
void CopyInBucket(S3Client& client, const std::string& bucket, const std::string& from, const std::string& to,
                  std::uint64_t size, const CopyUploadWatch& watch = {}, CopyLimits limits = {});

}  // namespace objectstore
