#pragma once
// An XML table reply of the agent ("Structure" of "Field" elements, "Data" of "Record"
// elements) sent to the client as one result set: the first 20 fields are its columns
// (int, char of the field's Size, 8000 when absent, and datetime; a field of another
// type is left out), one row per record, or one row of NULLs when there is none.
//
// The reply is read by the agent's shared reader (agent/reply/TableReplyReader.h).
//
// REQUIRES: the SRV_PROC's thread, during the call, with no result set open.
#include <string>

#include "agent/reply/reader/TableReplyReader.h"
#include "ods/srv.h"

namespace xproc {

// A reply that cannot be read, or a result set that cannot be sent.
using ETableResultError = reply::ETableReplyError;

inline constexpr int kMaxResultColumns = 20;
inline constexpr int kMaxCharSize = 8000;

// Sends the reply and returns the number of rows sent. Throws ETableResultError when the
// text is not XML, lacks "Structure" or "Data", holds an int value that is no decimal
// integer, or the result set cannot be sent; the rows sent before stay sent.
int SendTableResult(SRV_PROC* srvproc, const std::string& ReplyText);

// The report an "Info" table carries (a job's answer): the "returninfo" values of its
// records, joined in order; "" for another table or a reply that cannot be read.
std::string InfoReplyText(const std::string& ReplyText);

// A date text of a reply by position (year 1-4, month 6-7, day 9-10 and, in a text longer
// than 16 characters, hour 12-13, minute 15-16, second 18-19, millisecond 21-23, second
// and millisecond 0 when not numbers) as a datetime; 30 December 1899, 00:00 for a text
// that cannot be read.
DBDATETIME ReplyDateTime(const std::string& Text);

// The longest start of Text of at most MaxBytes bytes that splits no UTF-8 character.
std::string CutText(const std::string& Text, size_t MaxBytes);

}  // namespace xproc
