/*
 * Most of these texts are prefixes that end in a space, a colon or an opening parenthesis, so that
 * the caller appends the object's URL, an offset or a status. kNoEndpoint is the exception: it is
 * a whole message with nothing appended.
 */
#pragma once
// Texts of the object store client's errors, in one place. Each names the cause; the
// callers add which object or bucket was meant.

namespace objectstore::msg {

inline constexpr const char* kNotS3Url = "not an s3:// URL (s3://bucket/prefix/): ";
inline constexpr const char* kNoBucket = "the s3:// URL names no bucket: ";
inline constexpr const char* kNoEndpoint = "no object store endpoint is set in the agent's options";
inline constexpr const char* kNotAnswering = "the object store does not answer at ";
inline constexpr const char* kConnectionCut = "the connection to the object store was cut: ";
// Leaves a parenthesis open for the caller to finish with the rest of the status and close.
inline constexpr const char* kAccessDenied = "the object store refused the credentials or the access (HTTP 403 ";
inline constexpr const char* kNoSuchBucket = "the bucket does not exist: ";
inline constexpr const char* kNoSuchKey = "the object does not exist: ";
inline constexpr const char* kNoSuchUpload = "the multipart upload no longer exists: ";
inline constexpr const char* kHttpStatus = "the object store answered HTTP ";
inline constexpr const char* kBadReply = "the object store sent a reply that could not be read: ";
inline constexpr const char* kShortRead = "the object store sent fewer bytes than asked for: ";
inline constexpr const char* kTransfer = "object store transfer failed: ";
// Used when a read with If-Match gets HTTP 412, which means the object's ETag no longer matches
// the one first seen.
inline constexpr const char* kObjectReplaced = "the object was replaced while it was read (its ETag changed): ";
inline constexpr const char* kTimeLimit = "the object store took longer than the request's time limit: ";
// Both listing texts are for a listing that would otherwise never end: one whose page repeats the
// start of the previous page, and one that runs past a page limit.
inline constexpr const char* kListingStuck = "the object store's listing does not advance (a page starts where the one before did): ";
inline constexpr const char* kListingTooLong = "the object store's listing goes on past the most pages read: ";
inline constexpr const char* kStopped = "the request to the object store was stopped: ";
inline constexpr const char* kNoETag = "the object store gave no ETag for the object, so a change while it is read could not be seen: ";
inline constexpr const char* kNotKept = "the object store did not keep the uploaded object as written: ";
// Followed by the object, the number of attempts and the last error's text, as a reader builds it.
inline constexpr const char* kReadGaveUp = "reading stopped before the end of the object ";

}  // namespace objectstore::msg
