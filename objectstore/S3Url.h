#pragma once
// An object store location written as s3://bucket/key-or-prefix. Parsing is strict about
// the scheme and the bucket; the rest is kept as the key (a folder ends with '/').
#include <string>
#include <string_view>

namespace objectstore {

struct S3Url {
  std::string bucket;
  std::string key;  // empty for the bucket itself; a prefix ends with '/'

  std::string ToString() const { return "s3://" + bucket + "/" + key; }
};

// True when `path` starts with s3:// (any case), that is, names an object store location.
bool IsS3Url(std::string_view path);

// REQUIRES: IsS3Url(text). Throws S3Error (InvalidUrl) when no bucket is named.
S3Url ParseS3Url(std::string_view text);

// The location of `name` inside the folder `folder` (a '/' is added between when missing).
S3Url ChildOf(const S3Url& folder, std::string_view name);

// Whether `key` names an object directly in the folder `folderKey` (empty or ending with
// '/') when both are taken literally: the key starts with the folder, the rest is one name
// without '/', and no segment of either is "." or "..", which an HTTP client would fold
// into a request for another key.
bool IsLiteralChildKey(std::string_view folderKey, std::string_view key);

// Whether a segment of `key` (between '/') is "." or "..".
bool HasDotSegment(std::string_view key);

}  // namespace objectstore
