#pragma once
// The XML replies of an S3-compatible store, read into plain values. Everything here comes
// from the store and is outside input: a reply that is not the document expected throws
// S3Error (BadReply), and every text that may reach a message is cut by OutsideText first.
// Pure functions; any thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "objectstore/S3Client.h"

namespace objectstore {

// How much of a text from the store goes into an error message, a reply or a log.
inline constexpr std::size_t kOutsideTextLimit = 300;

// `text` as a message may carry it: control characters (a line break that would forge a
// log line) as spaces, at most `limit` bytes cut at a character boundary, "..." when cut.
std::string OutsideText(std::string_view text, std::size_t limit = kOutsideTextLimit);

// An <Error> document's Code and Message, both cut by OutsideText; empty when the body
// is no such document.
struct ErrorReply {
  std::string code;
  std::string message;
};
ErrorReply ParseErrorReply(std::string_view body);

// One page of a listing. `next` is where the following page starts (continuation token,
// or key and upload-id markers); empty unless the page says it is truncated.
struct ObjectPage {
  ObjectListing listing;
  bool truncated = false;
  std::string nextToken;
};
ObjectPage ParseObjectPage(std::string_view body);

struct UploadPage {
  std::vector<UploadInfo> uploads;
  bool truncated = false;
  std::string nextKeyMarker;
  std::string nextUploadIdMarker;
};
UploadPage ParseUploadPage(std::string_view body);

std::vector<std::string> ParseBucketList(std::string_view body);
// The UploadId of an InitiateMultipartUploadResult; throws BadReply when it has none.
std::string ParseUploadId(std::string_view body);
// The ETag of a CopyObjectResult; throws BadReply when it has none.
std::string ParseCopyETag(std::string_view body);

}  // namespace objectstore
