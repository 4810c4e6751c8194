/*
 * Turns each public call into a Request that Perform runs as one libcurl transfer on the client's
 * single kept handle. Perform builds a path-style URL, has libcurl sign it with the endpoint's
 * keys, and adds Range, If-Match and copy-source headers as asked. Its callbacks stream an upload,
 * write a ranged body straight into the caller's span, and take the ETag, length and date from the
 * headers. Every libcurl failure or HTTP error status ends as a thrown S3Error of a fitting kind.
 * PerformWithRetries repeats transient failures with doubling waits, and the two listings loop
 * over pages, checking that each page moves forward.
 */
#include "objectstore/S3Client.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "objectstore/Messages.h"
#include "objectstore/S3Replies.h"

namespace objectstore {

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// The signed form of the query: keys sorted, every key with '=', both sides encoded. Built
// this way here so that the signature holds whether or not libcurl sorts the query itself.
std::string QueryString(Query query) {
  // Pairs sort by name, then by value, so even repeated names come out in one fixed order.
  std::sort(query.begin(), query.end());
  std::string text;
  for (const auto& [name, value] : query) {
    if (!text.empty()) text += '&';
    // An empty value still gets its '=': {"uploads", ""} becomes "uploads=". With keepSlash false,
    // a '/' in a prefix or token goes out as %2F.
    text += UriEncode(name, false) + "=" + UriEncode(value, false);
  }
  return text;
}

// Only builds the name that error messages give; for a listing, `key` is the prefix.
std::string Where(const std::string& bucket, const std::string& key) {
  return "s3://" + bucket + "/" + key;
}

}  // namespace

std::string UriEncode(const std::string& text, bool keepSlash) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned char so that isalnum gets a valid argument and c >> 4 stays within
  // 0..15. A UTF-8 character is encoded byte by byte.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // For example, a space (0x20) becomes "%20": the high nibble 2, then the low nibble 0.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Null until the first request, and again after a failed transfer drops it; otherwise one handle
// serves every request, so libcurl can reuse its open connection.
struct S3Client::Connection {
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  ~Connection() {
    if (curl) curl_easy_cleanup(curl);
  }
};

// A default Request is a GET of the service root, which is what ListBuckets sends.
struct S3Client::Request {
  const char* method = "GET";
  std::string bucket{};
  std::string key{};
  Query query{};
  std::span<const std::uint8_t> body{};  // sent for PUT and POST
  std::optional<std::pair<std::uint64_t, std::size_t>> range{};  // offset, length
  std::span<std::uint8_t> into{};  // the destination of a ranged GET; otherwise the body is text
  std::string ifMatch{};           // the ETag the object must still have
  std::string copySource{};        // a server-side copy: the source's key in the same bucket
  // Used only to size the time limit: a copy's request and reply are both small, but the store
  // moves `copied` bytes before it answers.
  std::uint64_t copied = 0;        // the bytes the store copies, for the request's time limit
};

struct S3Client::Reply {
  // Stays 0 when no HTTP status line came back at all.
  long status = 0;
  std::string body;
  std::size_t received = 0;  // bytes written to Request::into
  std::string etag;
  std::uint64_t contentLength = 0;
  std::int64_t lastModified = 0;
};

namespace {

// Shared by the callbacks of one transfer. It lives on Perform's stack, so its pointers are valid
// only during curl_easy_perform.
struct Transfer {
  std::span<const std::uint8_t> upload;
  std::size_t sent = 0;
  std::span<std::uint8_t> into;
  // Set by the write callback when the reply holds more than `into`; it tells that abort apart
  // from a failed transfer.
  bool overflow = false;
  CURL* curl = nullptr;
  void* reply = nullptr;
  const std::atomic<bool>* stop = nullptr;
};

// The bytes a request moves: what it sends, or the range it asks for.
std::uint64_t BytesMoved(std::size_t body, std::span<std::uint8_t> into) { return std::max(body, into.size()); }

}  // namespace

S3Client::S3Client(S3Endpoint endpoint, RetryPolicy retry, RequestLimits limits)
    : endpoint_(std::move(endpoint)), retry_(retry), limits_(limits), connection_(std::make_unique<Connection>()) {
  // libcurl's global setup runs once per process, however many clients are made and on whatever
  // threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  while (!endpoint_.url.empty() && endpoint_.url.back() == '/') endpoint_.url.pop_back();
}

S3Client::~S3Client() = default;

void S3Client::ThrowIfStopped() const {
  // A null stop_ means the client is never stopped.
  if (stop_ && stop_->load()) throw S3Error(S3Error::Kind::Stopped, msg::kStopped + endpoint_.url);
}

S3Client::Reply S3Client::Perform(const Request& request) {
  ThrowIfStopped();
  if (endpoint_.url.empty()) throw S3Error(S3Error::Kind::NotAnswering, msg::kNoEndpoint);
  if (!connection_->curl) connection_->curl = curl_easy_init();
  CURL* c = connection_->curl;
  // Clears every option left by the last request (NOBODY from a HEAD, for example) while the
  // handle keeps its open connection.
  curl_easy_reset(c);

  // For example, bucket "b" and key "a b/c" give endpoint + "/b/a%20b/c"; the key's slashes stay
  // as path separators.
  std::string url = endpoint_.url + "/";
  if (!request.bucket.empty()) url += UriEncode(request.bucket, false);
  if (!request.key.empty()) url += "/" + UriEncode(request.key, true);
  if (!request.query.empty()) url += "?" + QueryString(request.query);
  const std::string sigv4 = "aws:amz:" + endpoint_.region + ":s3";

  Reply reply;
  Transfer transfer{request.body, 0, request.into, false, c, &reply, stop_};
  // Cleared so that a failure without its own message does not show the text of an earlier one.
  connection_->errorBuffer[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, connection_->errorBuffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.c_str());
  curl_easy_setopt(c, CURLOPT_USERNAME, endpoint_.accessKey.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, endpoint_.secretKey.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
  // A transfer that moves nothing for a minute is a cut connection, not a slow one.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // A reply that trickles in just fast enough for that still ends in a time fit for its size.
  const std::uint64_t rate = std::max<std::uint64_t>(limits_.minBytesPerSecond, 1);
  const std::uint64_t moved = std::max<std::uint64_t>(BytesMoved(request.body.size(), request.into), request.copied);
  // With the defaults (120000 ms base, 32768 bytes a second), an 8 MiB ranged GET gets 120000 +
  // 8388608 * 1000 / 32768 = 376000 ms, and a HEAD gets 120000 ms. The rate is at least 1, so a
  // zero limit never divides by zero.
  const auto limit = limits_.base.count() + static_cast<long long>(moved * 1000 / rate);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit));
  // The progress callback is set only when there is a stop flag. Returning 1 makes libcurl abort
  // with CURLE_ABORTED_BY_CALLBACK, which becomes Kind::Stopped below.
  if (stop_) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION,
                     +[](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                       return static_cast<Transfer*>(user)->stop->load() ? 1 : 0;
                     });
  }

  // The payload is left out of the signature: TLS or the store's own checks guard it, and
  // hashing each part first would read it twice.
  curl_slist* headers = curl_slist_append(nullptr, "x-amz-content-sha256: UNSIGNED-PAYLOAD");
  std::string rangeHeader;
  if (request.range) {
    // The end is inclusive: offset 100 and length 50 give "bytes=100-149". GetRange never sends a
    // zero length, which would put the end before the start.
    rangeHeader = "Range: bytes=" + std::to_string(request.range->first) + "-" +
                  std::to_string(request.range->first + request.range->second - 1);
    headers = curl_slist_append(headers, rangeHeader.c_str());
  }
  std::string ifMatchHeader;
  if (!request.ifMatch.empty()) {
    ifMatchHeader = "If-Match: " + request.ifMatch;
    headers = curl_slist_append(headers, ifMatchHeader.c_str());
  }
  std::string copySourceHeader;
  if (!request.copySource.empty()) {
    // The source is named as a path in the same bucket, encoded like the URL's key, slashes kept.
    copySourceHeader = "x-amz-copy-source: /" + UriEncode(request.bucket, false) + "/" + UriEncode(request.copySource, true);
    headers = curl_slist_append(headers, copySourceHeader.c_str());
    // The store says nothing until a copy is done: a long one is no stalled transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 0L);
  }
  const std::string method = request.method;
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method == "PUT") {
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
    // PUT streams the body from the span through the Transfer instead of copying it.
    curl_easy_setopt(c, CURLOPT_READFUNCTION, +[](char* buffer, size_t size, size_t count, void* user) -> size_t {
      auto* t = static_cast<Transfer*>(user);
      // Hands over as many of the bytes left as libcurl has room for; once every byte is sent, it
      // returns 0 and the upload ends.
      std::size_t n = std::min(size * count, t->upload.size() - t->sent);
      std::memcpy(buffer, t->upload.data() + t->sent, n);
      t->sent += n;
      return n;
    });
  } else if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // libcurl does not copy POSTFIELDS, so the body must stay alive through curl_easy_perform. ""
    // stands in for an empty body so that no null pointer is passed.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
  } else if (method != "GET") {
    // DELETE, and any other method but GET, is sent as a custom request.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* t = static_cast<Transfer*>(user);
    auto* r = static_cast<Reply*>(t->reply);
    std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // An error reply, or a request with no `into`, is kept as text in `body`. Appending stops once
    // the body reaches 16 MiB, but the bytes are still accepted so the transfer can finish.
    if (status >= 300 || t->into.data() == nullptr) {
      if (r->body.size() < (1u << 24)) r->body.append(data, n);
      return n;
    }
    // Returning fewer bytes than given makes libcurl fail the transfer. The overflow flag lets
    // that failure be reported as a bad reply instead.
    if (r->received + n > t->into.size()) {
      t->overflow = true;
      return 0;
    }
    std::memcpy(t->into.data() + r->received, data, n);
    r->received += n;
    return n;
  });
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* r = static_cast<Reply*>(user);
    std::string line(data, size * count);
    auto colon = line.find(':');
    // The status line and the blank line that ends the headers have no colon and are skipped.
    if (colon == std::string::npos) return size * count;
    std::string name = line.substr(0, colon);
    // Header names are compared in lower case, because HTTP does not fix their case.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    // The ETag is kept as sent, with no unquoting, so it can go back unchanged in If-Match.
    if (name == "etag") r->etag = value;
    else if (name == "content-length") r->contentLength = std::strtoull(value.c_str(), nullptr, 10);
    else if (name == "last-modified") r->lastModified = curl_getdate(value.c_str(), nullptr);
    return size * count;
  });

  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  // Read even after a failure: a timeout with status 0 means the store never answered.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  const std::string where = Where(request.bucket, request.key);

  // An overflow also ends with an error code, but it is left to the BadReply throw further down.
  if (rc != CURLE_OK && !transfer.overflow) {
    const std::string cause = OutsideText(connection_->errorBuffer[0] ? connection_->errorBuffer : curl_easy_strerror(rc));
    curl_easy_cleanup(c);  // the connection is in doubt: the next request opens a new one
    connection_->curl = nullptr;
    // A store that cannot be reached names the endpoint; failures during a transfer name the
    // object.
    switch (rc) {
      case CURLE_COULDNT_CONNECT:
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        throw S3Error(S3Error::Kind::NotAnswering, msg::kNotAnswering + endpoint_.url + " (" + cause + ")");
      case CURLE_ABORTED_BY_CALLBACK:
        throw S3Error(S3Error::Kind::Stopped, msg::kStopped + where);
      case CURLE_OPERATION_TIMEDOUT:
        // A timeout before any status means the store never answered; a timeout after one means
        // the reply stalled under way.
        if (reply.status == 0)
          throw S3Error(S3Error::Kind::NotAnswering, msg::kNotAnswering + endpoint_.url + " (" + cause + ")");
        throw S3Error(S3Error::Kind::ConnectionCut, msg::kTimeLimit + cause + " (" + where + ")");
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        throw S3Error(S3Error::Kind::ConnectionCut, msg::kConnectionCut + cause + " (" + where + ")");
      default:
        throw S3Error(S3Error::Kind::ConnectionCut, msg::kTransfer + cause + " (" + where + ")");
    }
  }
  if (transfer.overflow) throw S3Error(S3Error::Kind::BadReply, std::string(msg::kBadReply) + "more bytes than asked (" + where + ")");

  // CompleteMultipartUpload and copies may answer 200 with an error document.
  const bool mayHideError = method == "POST" || !request.copySource.empty();
  // Looked for only in 200 replies to a POST or a copy, so an object whose data contains "<Error>"
  // never fails a GET.
  bool errorDocument = reply.status == 200 && mayHideError && reply.body.find("<Error>") != std::string::npos;
  if (reply.status < 300 && !errorDocument) return reply;

  // A HEAD's error reply has no body, so its code is empty. A 404 then gets its code from the
  // request: no key means the bucket is missing. FindObject depends on this to return nullopt for
  // a missing key.
  auto [code, text] = ParseErrorReply(reply.body);
  if (reply.status == 404 && code.empty()) code = request.key.empty() ? "NoSuchBucket" : "NoSuchKey";
  if (reply.status == 403)
    throw S3Error(S3Error::Kind::AccessDenied,
                  msg::kAccessDenied + (code.empty() ? std::string("AccessDenied") : code) + "): " + where,
                  reply.status, code);
  if (code == "NoSuchBucket")
    throw S3Error(S3Error::Kind::NoSuchBucket, msg::kNoSuchBucket + request.bucket, reply.status, code);
  if (code == "NoSuchKey")
    throw S3Error(S3Error::Kind::NoSuchKey, msg::kNoSuchKey + where, reply.status, code);
  if (code == "NoSuchUpload")
    throw S3Error(S3Error::Kind::NoSuchUpload, msg::kNoSuchUpload + where, reply.status, code);
  throw S3Error(S3Error::Kind::HttpStatus,
                msg::kHttpStatus + std::to_string(reply.status) + (code.empty() ? "" : " " + code) +
                    (text.empty() ? "" : ": " + text) + " (" + where + ")",
                reply.status, code);
}

// Only errors that S3Error::Transient accepts are retried. With the defaults (4 attempts, 250 ms),
// the waits are 250, 500 and 1000 ms, and the fourth failure is thrown.
S3Client::Reply S3Client::PerformWithRetries(const Request& request) {
  auto delay = retry_.firstDelay;
  for (int attempt = 1;; ++attempt) {
    try {
      return Perform(request);
    } catch (const S3Error& e) {
      if (!e.Transient() || attempt >= retry_.attempts) throw;
    }
    std::this_thread::sleep_for(delay);
    delay *= 2;
  }
}

// Runs once through Perform, with no retry, like the bucket calls below it.
std::vector<std::string> S3Client::ListBuckets() { return ParseBucketList(Perform(Request{}).body); }

void S3Client::CreateBucket(const std::string& bucket) {
  Request request{.method = "PUT", .bucket = bucket};
  Perform(request);
}

void S3Client::DeleteBucket(const std::string& bucket) {
  Request request{.method = "DELETE", .bucket = bucket};
  Perform(request);
}

void S3Client::PutObject(const std::string& bucket, const std::string& key, std::span<const std::uint8_t> data) {
  Request request{.method = "PUT", .bucket = bucket, .key = key, .body = data};
  PerformWithRetries(request);
}

std::size_t S3Client::GetRange(const std::string& bucket, const std::string& key, std::uint64_t offset,
                               std::span<std::uint8_t> into, const std::string& ifMatch) {
  // An empty read returns 0 without a request.
  if (into.empty()) return 0;
  Request request{
      .bucket = bucket, .key = key, .range = std::make_pair(offset, into.size()), .into = into, .ifMatch = ifMatch};
  try {
    return PerformWithRetries(request).received;
  } catch (const S3Error& e) {
    // A range that starts at or past the end gives InvalidRange, which is read as 0 bytes. A range
    // that only runs past the end comes back short, and `received` gives its size.
    if (e.code() == "InvalidRange") return 0;  // at or past the end
    throw;
  }
}

ObjectInfo S3Client::HeadObject(const std::string& bucket, const std::string& key) {
  Request request{.method = "HEAD", .bucket = bucket, .key = key};
  Reply reply = PerformWithRetries(request);
  // The key is the one asked for, and the size is the HEAD reply's Content-Length.
  return ObjectInfo{key, reply.contentLength, reply.etag, reply.lastModified};
}

std::optional<ObjectInfo> S3Client::FindObject(const std::string& bucket, const std::string& key) {
  try {
    return HeadObject(bucket, key);
  } catch (const S3Error& e) {
    // Only a missing key becomes nullopt; a missing bucket or a refusal is still thrown.
    if (e.kind() == S3Error::Kind::NoSuchKey) return std::nullopt;
    throw;
  }
}

void S3Client::DeleteObject(const std::string& bucket, const std::string& key) {
  Request request{.method = "DELETE", .bucket = bucket, .key = key};
  PerformWithRetries(request);
}

ObjectListing S3Client::ListObjects(const std::string& bucket, const std::string& prefix,
                                    const std::string& delimiter) {
  ObjectListing listing;
  std::string token;
  std::string last;  // the greatest key or prefix so far: the store lists in key order
  for (int pages = 1;; ++pages) {
    Request request{.bucket = bucket, .query = {{"list-type", "2"}, {"prefix", prefix}}};
    if (!delimiter.empty()) request.query.emplace_back("delimiter", delimiter);
    if (!token.empty()) request.query.emplace_back("continuation-token", token);
    ObjectPage page = ParseObjectPage(PerformWithRetries(request).body);
    std::string first, greatest;
    for (const ObjectInfo& object : page.listing.objects) {
      // `first` is the smallest key or prefix on this page, and `last` the greatest of all earlier
      // pages. If page one ends at "k/050" and page two starts at "k/050" or before it, the
      // listing is stuck.
      if (first.empty() || object.key < first) first = object.key;
      greatest = std::max(greatest, object.key);
    }
    for (const std::string& folder : page.listing.commonPrefixes) {
      if (first.empty() || folder < first) first = folder;
      greatest = std::max(greatest, folder);
    }
    // A page that hands back the token it was asked with, or does not start after the keys
    // already listed, would bring the same pages again and again.
    if ((!page.nextToken.empty() && page.nextToken == token) || (pages > 1 && !first.empty() && first <= last))
      throw S3Error(S3Error::Kind::BadReply, msg::kListingStuck + Where(bucket, prefix));
    std::move(page.listing.objects.begin(), page.listing.objects.end(), std::back_inserter(listing.objects));
    std::move(page.listing.commonPrefixes.begin(), page.listing.commonPrefixes.end(),
              std::back_inserter(listing.commonPrefixes));
    last = std::max(last, greatest);
    // A truncated page without a next token also ends the listing.
    if (!page.truncated || page.nextToken.empty()) return listing;
    // Checked after the page is added: with maxListPages 1000, the 1000th page is read and throws
    // only if it is still truncated.
    if (pages >= limits_.maxListPages)
      throw S3Error(S3Error::Kind::BadReply,
                    msg::kListingTooLong + std::to_string(limits_.maxListPages) + " (" + Where(bucket, prefix) + ")");
    token = std::move(page.nextToken);
    ThrowIfStopped();
  }
}

std::string S3Client::CreateMultipartUpload(const std::string& bucket, const std::string& key) {
  Request request{.method = "POST", .bucket = bucket, .key = key, .query = {{"uploads", ""}}};
  // A POST, so Perform also looks for an error document inside a 200 reply.
  return ParseUploadId(PerformWithRetries(request).body);
}

std::string S3Client::UploadPart(const std::string& bucket, const std::string& key, const std::string& uploadId,
                                 int partNumber, std::span<const std::uint8_t> data) {
  Request request{.method = "PUT",
                  .bucket = bucket,
                  .key = key,
                  .query = {{"partNumber", std::to_string(partNumber)}, {"uploadId", uploadId}},
                  .body = data};
  Reply reply = PerformWithRetries(request);
  // The ETag is required because CompleteMultipartUpload must name every part by it.
  if (reply.etag.empty()) throw S3Error(S3Error::Kind::BadReply, std::string(msg::kBadReply) + "no ETag for a part");
  return reply.etag;
}

void S3Client::CompleteMultipartUpload(const std::string& bucket, const std::string& key, const std::string& uploadId,
                                       const std::vector<CompletedPart>& parts) {
  // Parts go into the document in the order given, and the document is written with no
  // indentation. The body's span points into writer.text, which lives until the request ends.
  pugi::xml_document doc;
  auto root = doc.append_child("CompleteMultipartUpload");
  for (const auto& part : parts) {
    auto node = root.append_child("Part");
    node.append_child("PartNumber").text().set(part.number);
    node.append_child("ETag").text().set(part.etag.c_str());
  }
  struct Writer : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  doc.save(writer, "", pugi::format_raw);
  Request request{.method = "POST",
                  .bucket = bucket,
                  .key = key,
                  .query = {{"uploadId", uploadId}},
                  .body = std::span(reinterpret_cast<const std::uint8_t*>(writer.text.data()), writer.text.size())};
  PerformWithRetries(request);
}

void S3Client::AbortMultipartUpload(const std::string& bucket, const std::string& key, const std::string& uploadId) {
  Request request{.method = "DELETE", .bucket = bucket, .key = key, .query = {{"uploadId", uploadId}}};
  try {
    PerformWithRetries(request);
  } catch (const S3Error& e) {
    // A retried delete whose first reply was lost would see NoSuchUpload even though the delete
    // worked.
    if (e.kind() != S3Error::Kind::NoSuchUpload) throw;  // already gone is what was wanted
  }
}

void S3Client::CopyObject(const std::string& bucket, const std::string& key, const std::string& sourceKey,
                          std::uint64_t size) {
  // `copied` lengthens the time limit, and the copy-source header turns off the stall check, since
  // the store stays silent until the copy is done.
  Request request{.method = "PUT", .bucket = bucket, .key = key, .copySource = sourceKey, .copied = size};
  ParseCopyETag(PerformWithRetries(request).body);
}

std::vector<UploadInfo> S3Client::ListMultipartUploads(const std::string& bucket, const std::string& prefix) {
  std::vector<UploadInfo> uploads;
  std::string keyMarker, idMarker;
  for (int pages = 1;; ++pages) {
    Request request{.bucket = bucket, .query = {{"uploads", ""}}};
    if (!prefix.empty()) request.query.emplace_back("prefix", prefix);
    if (!keyMarker.empty()) request.query.emplace_back("key-marker", keyMarker);
    if (!idMarker.empty()) request.query.emplace_back("upload-id-marker", idMarker);
    UploadPage page = ParseUploadPage(PerformWithRetries(request).body);
    std::move(page.uploads.begin(), page.uploads.end(), std::back_inserter(uploads));
    if (!page.truncated || page.nextKeyMarker.empty()) return uploads;
    // Uploads come in key order, those of one key by their start: the next page begins at
    // a later key, or at another upload of the same key.
    const bool advances = page.nextKeyMarker > keyMarker ||
                          (page.nextKeyMarker == keyMarker && !page.nextUploadIdMarker.empty() &&
                           page.nextUploadIdMarker != idMarker);
    if (!advances) throw S3Error(S3Error::Kind::BadReply, msg::kListingStuck + Where(bucket, prefix));
    if (pages >= limits_.maxListPages)
      throw S3Error(S3Error::Kind::BadReply,
                    msg::kListingTooLong + std::to_string(limits_.maxListPages) + " (" + Where(bucket, prefix) + ")");
    keyMarker = std::move(page.nextKeyMarker);
    idMarker = std::move(page.nextUploadIdMarker);
    ThrowIfStopped();
  }
}

}  // namespace objectstore
