#pragma once
// HTTP transfers of the update check over libcurl: http and https only, redirects followed
// (at most five, within those schemes), nothing cached. Any thread; each call uses its own
// connection.
#include <functional>
#include <optional>
#include <string>

#include "platform/Files.h"

namespace console::update {

class Sha256;

// Why a fetch failed.
struct FetchFailure {
  enum class Kind { Unresolved, Refused, HttpStatus, TimedOut, Other };
  Kind kind = Kind::Other;
  long httpStatus = 0;  // for HttpStatus: the server's answer, such as 404
  std::string detail;   // libcurl's own words
};

// The body of `url` when the server answers 200 and sends at most `maxBytes`; otherwise
// nullopt and `failure` (when given) says why. A server that sends nothing for
// kStallSeconds counts as timed out.
inline constexpr long kStallSeconds = 30;
std::optional<std::string> FetchText(const std::string& url, std::size_t maxBytes, FetchFailure* failure);

// The size the server gives for `url` in answer to a HEAD request: its Content-Length when
// it answers 200 with one, -1 otherwise.
long long GetRemoteFileSize(const std::string& url);

// Called as data arrive with the bytes so far and in all (0 while unknown); false aborts.
using TransferProgress = std::function<bool(long long soFar, long long inAll)>;

struct DownloadOutcome {
  bool ok = false;
  bool aborted = false;  // the progress callback asked to stop
  long long bytes = 0;   // written to the file
  std::string error;     // why it failed, when not ok
};

// Downloads `url` into `file`, feeding every byte to `digest`. More than `maxBytes`
// ends the download as failed.
DownloadOutcome DownloadToFile(const std::string& url, platform::File& file, long long maxBytes,
                               const TransferProgress& progress, Sha256& digest);

}  // namespace console::update
