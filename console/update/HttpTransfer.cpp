// The update check's transfers over libcurl.
#include "console/update/HttpTransfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "console/update/UpdateSignature.h"

namespace console::update {
namespace {

// The unique_ptr with this deleter calls curl_easy_cleanup on every return path of the transfers.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

// Shared setup for all three transfers. Global init runs once across threads through call_once. A
// null handle is returned when curl_easy_init fails. errorBuffer must stay alive until the
// transfer ends, because libcurl writes into it; each caller's stack array does.
Curl OpenTransfer(const std::string& url, char* errorBuffer) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Curl curl(curl_easy_init());
  if (!curl) return curl;
  CURL* c = curl.get();
  errorBuffer[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which is needed when transfers run
  // off the main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Both the first URL and every redirect are limited to http and https, with at most 5 redirects.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Only connecting is bounded here. A stall limit is added by FetchText alone, so DownloadToFile
  // has no time bound once connected.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);  // a 404 is a failure, not a body
  // The header list is built once, kept static for the whole process and shared by every handle.
  // libcurl only refers to the list, so it must outlive every transfer.
  static curl_slist* const noCache = curl_slist_append(nullptr, "Cache-Control: no-cache");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, noCache);
  return curl;
}

// Prefers libcurl's detailed message in the buffer and falls back to the generic text for the
// code.
std::string ErrorText(CURLcode rc, const char* errorBuffer) {
  return errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
}

// Maps the libcurl codes the caller can tell apart onto kinds; any other code stays Other with
// status 0. httpStatus is read only for HTTP errors, which FAILONERROR raises for a status of 400
// or more.
FetchFailure Classify(CURL* curl, CURLcode rc, const char* errorBuffer) {
  FetchFailure failure{FetchFailure::Kind::Other, 0, ErrorText(rc, errorBuffer)};
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: failure.kind = FetchFailure::Kind::Unresolved; break;
    case CURLE_COULDNT_CONNECT: failure.kind = FetchFailure::Kind::Refused; break;
    case CURLE_OPERATION_TIMEDOUT: failure.kind = FetchFailure::Kind::TimedOut; break;
    case CURLE_HTTP_RETURNED_ERROR:
      failure.kind = FetchFailure::Kind::HttpStatus;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &failure.httpStatus);
      break;
    default: break;
  }
  return failure;
}

struct TextSink {
  std::string text;
  std::size_t maxBytes;
};

// Returning 0 instead of the chunk's length makes libcurl stop with a write error, which Classify
// reports as Other. For example, with maxBytes 1000 and 900 bytes held, a 200-byte chunk ends the
// transfer.
size_t AppendText(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  if (sink->text.size() + size * count > sink->maxBytes) return 0;  // ends the transfer
  sink->text.append(data, size * count);
  return size * count;
}

// One download's state, shared by the write and progress callbacks through the same pointer. bytes
// counts only what was written, and error holds the write callback's own reason.
struct FileSink {
  platform::File* file;
  Sha256* digest;
  long long maxBytes;
  long long bytes = 0;
  std::string error;
  const TransferProgress* progress;
  bool aborted = false;
};

// The limit is checked before writing, and the data is hashed and counted only after a full write,
// so the digest and bytes always describe exactly what is in the file. A short write is reported
// as a full disk. FileError is caught here so that no exception crosses libcurl's C callback.
size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t length = size * count;
  if (sink->bytes + static_cast<long long>(length) > sink->maxBytes) {
    sink->error = "more data than announced";
    return 0;
  }
  try {
    if (sink->file->Write(data, length) != length) {
      sink->error = "the disk is full";
      return 0;
    }
  } catch (const platform::FileError& e) {
    sink->error = e.what();
    return 0;
  }
  sink->digest->Add(data, length);
  sink->bytes += static_cast<long long>(length);
  return length;
}

// libcurl passes download total, download so far, upload total and upload so far. The total is 0
// while it is unknown. When progress returns false, the non-zero result makes libcurl abort the
// transfer, and aborted tells the caller it was the callback.
int ReportProgress(void* user, curl_off_t inAll, curl_off_t soFar, curl_off_t, curl_off_t) {
  auto* sink = static_cast<FileSink*>(user);
  if ((*sink->progress)(soFar, inAll)) return 0;
  sink->aborted = true;
  return 1;
}

}  // namespace

// failure may be null. The low-speed settings end the transfer once fewer than 1 byte per second
// arrives for kStallSeconds.
std::optional<std::string> FetchText(const std::string& url, std::size_t maxBytes, FetchFailure* failure) {
  char errorBuffer[CURL_ERROR_SIZE];
  Curl curl = OpenTransfer(url, errorBuffer);
  if (!curl) {
    if (failure) *failure = {FetchFailure::Kind::Other, 0, curl_easy_strerror(CURLE_FAILED_INIT)};
    return std::nullopt;
  }
  TextSink sink{"", maxBytes};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendText);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    if (failure) *failure = Classify(curl.get(), rc, errorBuffer);
    return std::nullopt;
  }
  return sink.text;
}

// NOBODY asks for the headers only. The result is -1 for any failure, for a final status other
// than 200, or when the server announces no length.
long long GetRemoteFileSize(const std::string& url) {
  char errorBuffer[CURL_ERROR_SIZE];
  Curl curl = OpenTransfer(url, errorBuffer);
  if (!curl) return -1;
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  if (curl_easy_perform(curl.get()) != CURLE_OK) return -1;
  long status = 0;
  curl_off_t length = -1;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return status == 200 && length >= 0 ? static_cast<long long>(length) : -1;
}

// Writes into the caller's file and digest, starting from their current state. bytes and aborted
// are filled in even on failure. The sink's own reason takes precedence over libcurl's text,
// because libcurl reports only a generic write error.
DownloadOutcome DownloadToFile(const std::string& url, platform::File& file, long long maxBytes,
                               const TransferProgress& progress, Sha256& digest) {
  DownloadOutcome outcome;
  char errorBuffer[CURL_ERROR_SIZE];
  Curl curl = OpenTransfer(url, errorBuffer);
  if (!curl) {
    outcome.error = curl_easy_strerror(CURLE_FAILED_INIT);
    return outcome;
  }
  FileSink sink{&file, &digest, maxBytes, 0, "", &progress, false};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, ReportProgress);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  const CURLcode rc = curl_easy_perform(curl.get());
  outcome.bytes = sink.bytes;
  outcome.aborted = sink.aborted;
  outcome.ok = rc == CURLE_OK;
  if (!outcome.ok) outcome.error = sink.error.empty() ? ErrorText(rc, errorBuffer) : sink.error;
  return outcome;
}

}  // namespace console::update
