#pragma once
// T-SQL's LIKE: % any run, _ one character, [abc] one of a set, [a-c] a range, [^a] none
// of a set, and an optional escape character that makes the next one literal. Matching
// ignores letter case (the server's collation is case-insensitive) and works on UTF-8
// characters. Pure; any thread.
#include <optional>
#include <string>

namespace standin::sql {

// True when `text` matches `pattern`. `escape` is the ESCAPE clause's text: empty for
// none; more than one character throws SqlError 506.
bool LikeMatch(const std::string& text, const std::string& pattern, const std::optional<std::string>& escape);

}  // namespace standin::sql
