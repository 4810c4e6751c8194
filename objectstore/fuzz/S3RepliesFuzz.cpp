// Any reply body a store may send, read as each reply the client reads: the error
// document, both listings, the bucket list and the upload's start. S3Error is the only way
// out, and what goes into a message stays short and on one line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "objectstore/S3Replies.h"

namespace {

void CheckOutsideText(const std::string& text) {
  if (text.size() > objectstore::kOutsideTextLimit + 3) __builtin_trap();
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) __builtin_trap();
}

template <typename Read>
void Try(Read read) {
  try {
    read();
  } catch (const objectstore::S3Error& error) {
    if (std::string_view(error.what()).size() > 1000) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const objectstore::ErrorReply error = objectstore::ParseErrorReply(body);
  CheckOutsideText(error.code);
  CheckOutsideText(error.message);
  CheckOutsideText(objectstore::OutsideText(body));
  Try([&] { objectstore::ParseObjectPage(body); });
  Try([&] { objectstore::ParseUploadPage(body); });
  Try([&] { objectstore::ParseBucketList(body); });
  Try([&] { objectstore::ParseUploadId(body); });
  return 0;
}
