/*
 * Reads the store's XML reply bodies into the plain page and value structs with pugixml, and
 * shortens any store text before it can reach a message. ParseXml is the common gate: a body that
 * does not parse, or whose root element has another name, throws BadReply carrying at most the
 * first 200 bytes of the body, passed through OutsideText. Each listing parser then copies child
 * element texts, and reads the next-page markers only when IsTruncated says so. ParseErrorReply
 * differs: it throws no BadReply, and returns empty fields for a body that is not XML.
 */
#include "objectstore/S3Replies.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "objectstore/Messages.h"

namespace objectstore {

namespace {

// Only the date and the time up to the seconds are read, taken as UTC by timegm; anything after
// the seconds, such as a fraction or a zone letter, is left unread, and text that does not match
// gives 0.
std::int64_t ParseIsoTime(const char* text) {
  std::tm tm{};
  if (!strptime(text, "%Y-%m-%dT%H:%M:%S", &tm)) return 0;
  return static_cast<std::int64_t>(timegm(&tm));
}

pugi::xml_document ParseXml(std::string_view body, const char* expectedRoot) {
  pugi::xml_document doc;
  // When loading fails, the document element is empty and its name is "", so it never equals
  // expectedRoot and the same BadReply is thrown.
  if (!doc.load_buffer(body.data(), body.size()) || std::strcmp(doc.document_element().name(), expectedRoot) != 0)
    throw S3Error(S3Error::Kind::BadReply, msg::kBadReply + OutsideText(body.substr(0, 200)));
  return doc;
}

// Only the exact text "true" counts; "True", "1" or a missing element reads as the last page.
bool IsTrue(const pugi::xml_node& root) { return std::string_view(root.child_value("IsTruncated")) == "true"; }

}  // namespace

// Worked case: limit 300 and a 301-byte text whose byte 300 is a UTF-8 continuation byte, so end
// steps back to that character's lead byte. The kept part has its control bytes turned into spaces
// and then gets "...", so the result is at most limit + 3 bytes. Bytes of 0x80 and above are kept.
std::string OutsideText(std::string_view text, std::size_t limit) {
  const bool cut = text.size() > limit;
  std::size_t end = cut ? limit : text.size();
  // Back to the first byte of a UTF-8 sequence, so the cut leaves no half character.
  if (cut)
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string out(text.substr(0, end));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (cut) out += "...";
  return out;
}

// A body that parses but has no <Error> root yields an empty node, whose child_value is "", so
// both fields come back empty.
ErrorReply ParseErrorReply(std::string_view body) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return {};
  const pugi::xml_node error = doc.child("Error");
  return {OutsideText(error.child_value("Code")), OutsideText(error.child_value("Message"))};
}

ObjectPage ParseObjectPage(std::string_view body) {
  const auto doc = ParseXml(body, "ListBucketResult");
  const auto root = doc.document_element();
  ObjectPage page;
  // A missing or non-numeric Size reads as 0 through strtoull, and an unparsable LastModified as 0
  // through ParseIsoTime.
  for (auto item : root.children("Contents"))
    page.listing.objects.push_back(ObjectInfo{item.child_value("Key"),
                                              std::strtoull(item.child_value("Size"), nullptr, 10),
                                              item.child_value("ETag"), ParseIsoTime(item.child_value("LastModified"))});
  for (auto item : root.children("CommonPrefixes")) page.listing.commonPrefixes.emplace_back(item.child_value("Prefix"));
  page.truncated = IsTrue(root);
  // A truncated page with no NextContinuationToken element leaves nextToken empty; what that means
  // is left to the caller.
  if (page.truncated) page.nextToken = root.child_value("NextContinuationToken");
  return page;
}

UploadPage ParseUploadPage(std::string_view body) {
  const auto doc = ParseXml(body, "ListMultipartUploadsResult");
  const auto root = doc.document_element();
  UploadPage page;
  for (auto item : root.children("Upload")) page.uploads.push_back({item.child_value("Key"), item.child_value("UploadId")});
  page.truncated = IsTrue(root);
  // Both markers are read only on a truncated page, so a last page leaves them empty.
  if (page.truncated) {
    page.nextKeyMarker = root.child_value("NextKeyMarker");
    page.nextUploadIdMarker = root.child_value("NextUploadIdMarker");
  }
  return page;
}

std::vector<std::string> ParseBucketList(std::string_view body) {
  const auto doc = ParseXml(body, "ListAllMyBucketsResult");
  std::vector<std::string> names;
  // A reply without <Buckets> gives an empty node and therefore an empty list, not an error.
  for (auto bucket : doc.document_element().child("Buckets").children("Bucket")) names.emplace_back(bucket.child_value("Name"));
  return names;
}

std::string ParseUploadId(std::string_view body) {
  const auto doc = ParseXml(body, "InitiateMultipartUploadResult");
  std::string id = doc.document_element().child_value("UploadId");
  // Empty covers both a missing <UploadId> and an empty one.
  if (id.empty()) throw S3Error(S3Error::Kind::BadReply, std::string(msg::kBadReply) + "no UploadId");
  return id;
}

std::string ParseCopyETag(std::string_view body) {
  const auto doc = ParseXml(body, "CopyObjectResult");
  std::string etag = doc.document_element().child_value("ETag");
  // As with the UploadId, a missing ETag element and an empty one are refused alike.
  if (etag.empty()) throw S3Error(S3Error::Kind::BadReply, std::string(msg::kBadReply) + "no ETag for a copy");
  return etag;
}

}  // namespace objectstore
