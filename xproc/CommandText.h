#pragma once
// Parameter 1 of backupcommand: the command text, taken from the call without ever
// writing past its buffer. 8-bit text and binary values are taken byte for byte; a
// Unicode value is converted to UTF-8; NULL and values of any other type give an empty
// command text.
//
// REQUIRES: the SRV_PROC's thread, during the call.
#include <cstddef>
#include <string>

#include "ods/srv.h"

namespace xproc {

// The most bytes the parameter, and the command text made from it, may hold: a command
// must fit one message of the pipes.
inline constexpr size_t kCommandBufferSize = 8000;

enum class TCommandTextStatus {
  Ok,
  InfoFailed,  // srv_paraminfo failed: no parameter information or no data
  TooLong,     // the value or its UTF-8 form holds more than kCommandBufferSize bytes
};

TCommandTextStatus ReadCommandText(SRV_PROC* srvproc, std::string& Text);

// UTF-16 little-endian bytes to UTF-8; a lone surrogate or odd byte becomes U+FFFD.
std::string Utf16LeToUtf8(const std::string& Bytes);

}  // namespace xproc
