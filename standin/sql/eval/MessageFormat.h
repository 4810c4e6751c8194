#pragma once
// RAISERROR's and FORMATMESSAGE's printf-style marks (%s %d %i %u %x %X, with flags and
// widths, and %%), and the server's own messages by number for FORMATMESSAGE.
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::sql {

// Fills the marks of `format` with `args` in order; a missing or NULL argument reads "(null)".
std::string FormatWithArguments(const std::string& format, const std::vector<Value>& args);

// The text of message `number` with its marks, or nullopt when the server has none of
// that number (no message is added with sp_addmessage here).
std::optional<std::string> SystemMessageText(int64_t number);

}  // namespace standin::sql
