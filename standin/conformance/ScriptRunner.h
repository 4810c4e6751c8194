#pragma once
// Runs a T-SQL script against the stand-in through one client and gives what the
// client showed as normalised text, so that two clients can be compared line by line.
//
// A script is batches separated by lines holding only GO. The normalised text is one
// line per item, in the order the client reported it (FORMAT.md has the layout):
//   -- batch N
//   [a|b]                       column names of a result set
//   1|x|NULL                    one row, values as text, binary as lower-case hex
//   (N rows affected)           a statement without a result set that counted rows
//   hello                       an informational message without a number (PRINT)
//   Msg 208, Level 16, Line 3: Invalid object name 'x'.
// Every client runs the whole script on one connection as sa. Not thread-safe; each
// function blocks until the script ended. Errors of the client itself throw
// std::runtime_error.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/testing/StandinServer.h"

namespace standin::conformance {

// A batch holding the line "-- cancel after N result sets" is cancelled (an attention) by
// each client once it has read N result sets whole; the client shows nothing of the batch
// after them but the line "(cancelled)". tsql cannot cancel: a script with such a batch is
// not run through it. 0 for a batch without the line.
int CancelAfter(const std::string& batch);
// The same with "-- cancel after N rows": cancelled once a result set has given N rows,
// which the client shows; 0 for a batch without the line.
int CancelAfterRows(const std::string& batch);
inline constexpr const char* kCancelledLine = "(cancelled)";

// A batch whose first line is "-- fetch: keyset; first; next; absolute 2; ..." makes the
// rest of it, one query, a scrollable server cursor of that kind (keyset, static or
// dynamic) and fetches one row in each direction (next, prior, first, last, absolute N,
// relative N); the client shows the cursor's columns, then each row, or "(no row)". tsql
// has no cursor calls: a script with such a batch does not run through it.
struct FetchBatch {
  std::string cursor;
  std::vector<std::pair<std::string, long>> steps;
  std::string text;
};
std::optional<FetchBatch> FetchBatchOf(const std::string& batch);
inline constexpr const char* kNoRowLine = "(no row)";

// The batches of a script, without their GO lines; blank batches are dropped.
std::vector<std::string> SplitBatches(const std::string& script);

// Through unixODBC and FreeTDS's driver (OdbcSession).
std::string RunThroughOdbc(const testing::StandinServer& server, const std::string& script);
// Through FreeTDS's tsql command line; row counts without a result set are not shown
// by tsql, so its text has no "(N rows affected)" lines.
std::string RunThroughTsql(const testing::StandinServer& server, const std::string& script);

// Where the third client lives: its script, and the node_modules folder tedious was
// installed into.
struct TediousClient {
  std::string script;
  std::string node_modules;
};
// Through tedious under Node.js (tedious-runner.js), a client that shares no code with
// FreeTDS.
std::string RunThroughTedious(const testing::StandinServer& server, const std::string& script,
                              const TediousClient& client);

// `expected` without the lines tsql cannot show.
std::string WithoutRowCounts(const std::string& expected);

// A line diff of two texts ("  " same, "- " expected only, "+ " actual only); empty when equal.
std::string LineDiff(const std::string& expected, const std::string& actual);

}  // namespace standin::conformance
