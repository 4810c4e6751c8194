#pragma once
// The one exception class of the object store client. `kind` tells callers what went
// wrong without reading the text; the text names the cause for the operator.
#include <stdexcept>
#include <string>

namespace objectstore {

class S3Error : public std::runtime_error {
 public:
  enum class Kind {
    InvalidUrl,      // an s3:// text that names no bucket
    NotAnswering,    // no connection could be made (refused, unresolved, timed out)
    ConnectionCut,   // the connection broke during a transfer
    AccessDenied,    // HTTP 403: wrong keys, bad signature, or no right to the bucket
    NoSuchBucket,
    NoSuchKey,
    NoSuchUpload,
    HttpStatus,      // any other error status
    BadReply,        // a reply that is not the XML expected, or a listing that does not advance
    Stopped,         // the caller's stop flag ended the request
  };

  S3Error(Kind kind, const std::string& message, long httpStatus = 0, std::string code = {})
      : std::runtime_error(message), kind_(kind), httpStatus_(httpStatus), code_(std::move(code)) {}

  Kind kind() const { return kind_; }
  long httpStatus() const { return httpStatus_; }
  const std::string& code() const { return code_; }  // the store's <Code>, when it sent one

  // Worth another try: the store or the network may recover (5xx, 429, cut, no answer).
  bool Transient() const {
    return kind_ == Kind::NotAnswering || kind_ == Kind::ConnectionCut ||
           (kind_ == Kind::HttpStatus && (httpStatus_ >= 500 || httpStatus_ == 429));
  }

 private:
  Kind kind_;
  long httpStatus_;
  std::string code_;
};

}  // namespace objectstore
