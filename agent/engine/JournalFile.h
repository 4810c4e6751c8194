#pragma once
// The agent's small journals in its log folder (FORMAT.md): a line per entry, its fields
// percent-encoded (as keys of signed requests, "/" too; an empty field is a lone "%") and
// separated by single spaces, so that a field may hold any character. The file is replaced
// whole at each change, mode 0600.
//
// Not synchronised: each journal serialises its own writers. Errors: WriteJournalLines
// throws platform::FileError; a file that cannot be read has no lines.
#include <string>
#include <vector>

namespace agent {

using TJournalLine = std::vector<std::string>;

// The lines of the journal Name in LogFolder that have FieldCount fields; others (cut or
// written by someone else) are left out.
std::vector<TJournalLine> ReadJournalLines(const std::string& LogFolder, const char* Name, size_t FieldCount);
void WriteJournalLines(const std::string& LogFolder, const char* Name, const std::vector<TJournalLine>& Lines);

}  // namespace agent
