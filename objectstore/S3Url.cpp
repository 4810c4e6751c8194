#include "objectstore/S3Url.h"

#include <strings.h>

#include <algorithm>

#include "objectstore/Messages.h"
#include "objectstore/S3Error.h"

namespace objectstore {

namespace {
constexpr std::string_view kScheme = "s3://";
}

bool IsS3Url(std::string_view path) {
  return path.size() >= kScheme.size() && strncasecmp(path.data(), kScheme.data(), kScheme.size()) == 0;
}

S3Url ParseS3Url(std::string_view text) {
  if (!IsS3Url(text)) throw S3Error(S3Error::Kind::InvalidUrl, msg::kNotS3Url + std::string(text));
  std::string_view rest = text.substr(kScheme.size());
  std::size_t slash = rest.find('/');
  S3Url url;
  url.bucket = std::string(rest.substr(0, slash));
  if (slash != std::string_view::npos) url.key = std::string(rest.substr(slash + 1));
  if (url.bucket.empty()) throw S3Error(S3Error::Kind::InvalidUrl, msg::kNoBucket + std::string(text));
  return url;
}

S3Url ChildOf(const S3Url& folder, std::string_view name) {
  S3Url child = folder;
  // No '/' is added to an empty key, so the bucket root plus "x" gives key "x", not "/x".
  if (!child.key.empty() && child.key.back() != '/') child.key += '/';
  child.key += name;
  return child;
}

bool HasDotSegment(std::string_view key) {
  // The bound is start <= size, so the segment after a trailing '/' is visited too: "a/.." yields
  // "a" then "..", and the loop ends when start passes the size.
  for (std::size_t start = 0; start <= key.size();) {
    const std::size_t end = std::min(key.find('/', start), key.size());
    const std::string_view segment = key.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

bool IsLiteralChildKey(std::string_view folderKey, std::string_view key) {
  // A folder key such as "backups" without a final '/' is refused outright, before any prefix
  // test.
  if (!folderKey.empty() && folderKey.back() != '/') return false;
  if (!key.starts_with(folderKey) || HasDotSegment(key)) return false;
  const std::string_view name = key.substr(folderKey.size());
  return !name.empty() && name.find('/') == std::string_view::npos;
}

}  // namespace objectstore
