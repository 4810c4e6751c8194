/*
 * CopyInBucket makes a server-side CopyObject for sizes up to limits.singleCopy. Above that, it
 * creates a multipart upload whose parts CopyParts fills in order: a ranged GET into one reused
 * buffer, then UploadPart, with parts numbered from 1. The watch hears begun after the upload is
 * created and ended once the upload is completed or its abort confirmed. A failed abort skips
 * ended, so the watch still holds the upload.
 */
#include "objectstore/ObjectCopy.h"

#include <algorithm>
#include <vector>

#include "objectstore/MultipartUpload.h"

namespace objectstore {

namespace {

// The parts of `to`, each read from `from` by a ranged GET that must give the whole range.
std::vector<CompletedPart> CopyParts(S3Client& client, const std::string& bucket, const std::string& from,
                                     const std::string& to, const std::string& uploadId, std::uint64_t size,
                                     std::uint64_t partSize) {
  std::vector<CompletedPart> parts;
  // One buffer, of min(partSize, size) bytes, serves every part.
  std::vector<std::uint8_t> part(static_cast<std::size_t>(std::min(partSize, size)));
  for (std::uint64_t offset = 0; offset < size; offset += partSize) {
    // The last part may be shorter: size - offset bytes.
    const std::span<std::uint8_t> range(part.data(), static_cast<std::size_t>(std::min(partSize, size - offset)));
    if (client.GetRange(bucket, from, offset, range) != range.size())
      throw S3Error(S3Error::Kind::BadReply, "the object to copy is shorter than it was (" + bucket + "/" + from + ")");
    const int number = static_cast<int>(parts.size()) + 1;
    parts.push_back({number, client.UploadPart(bucket, to, uploadId, number, range)});
  }
  return parts;
}

}  // namespace

void CopyInBucket(S3Client& client, const std::string& bucket, const std::string& from, const std::string& to,
                  std::uint64_t size, const CopyUploadWatch& watch, CopyLimits limits) {
  if (size <= limits.singleCopy) {
    client.CopyObject(bucket, to, from, size);
    return;
  }
  // The part size is at least both limits and large enough for 10,000 parts. For example, 700 GiB
  // (751619276800 bytes) needs 75161928 bytes per part, which is above 64 MiB (67108864).
  const std::uint64_t partSize = std::max({limits.partSize, kMinCopyPartSize, (size + kMaxParts - 1) / kMaxParts});
  const std::string uploadId = client.CreateMultipartUpload(bucket, to);
  try {
    // Called inside the try, so a throwing callback also aborts the upload.
    if (watch.begun) watch.begun(uploadId);
    client.CompleteMultipartUpload(bucket, to, uploadId, CopyParts(client, bucket, from, to, uploadId, size, partSize));
  } catch (...) {
    bool aborted = true;
    try {
      client.AbortMultipartUpload(bucket, to, uploadId);
    } catch (const S3Error&) {
      aborted = false;  // the watch keeps it, to be aborted later
    }
    if (aborted && watch.ended) watch.ended(uploadId);
    throw;
  }
  // Reached only after a successful completion.
  if (watch.ended) watch.ended(uploadId);
}

}  // namespace objectstore
