#pragma once
// The history commands GetBackupLog and GetRestoreLog over "log.dat" in the agent's log folder.
// Any thread; each call opens and frees its own storage.
#include <pugixml.hpp>

#include <string>

#include "pipes/CommandParser.h"

namespace agent {

// Fills Xml with a "Table" of every column of backuplog (Command ciGetBackupLog) or
// restorelog (ciGetRestoreLog), in table order: every row for an empty Condition, else the
// rows whose id is above N for a Condition "id>N" (id in any case, N a decimal integer,
// nothing else; N is bound as a parameter). Creates log.dat and its tables when missing.
// Throws EAgentError "Invalid command or parameters." for any other condition or command
// (before any query runs), EDataStorageError for a database error.
void GetHistoryTable(const std::string& LogFolder, pipes::TCommandId Command, const std::string& Condition,
                     pugi::xml_document& Xml);

}  // namespace agent
