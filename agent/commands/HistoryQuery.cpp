/*
 * Turns a GetBackupLog or GetRestoreLog request into one SELECT over log.dat, accepting only an
 * empty condition or the strict form "id>N", and renders the rows through QueryToXml.
 */
#include "agent/commands/HistoryQuery.h"

#include <cctype>
#include <charconv>
#include <cstdint>

#include "agent/AgentError.h"
#include "agent/reply/DataStorageXml.h"
#include "agent/Messages.h"
#include "jobs/history/LogStorage.h"
#include "jobs/util/SystemHelpers.h"

namespace agent {

namespace {

// The N of "id>N"; false for any other text.
bool ReadIdCondition(const std::string& Condition, std::int64_t* AfterID) {
  // Fewer than four characters cannot hold "id>" and a digit.
  if (Condition.size() < 4) return false;
  if (std::tolower(static_cast<unsigned char>(Condition[0])) != 'i' ||
      std::tolower(static_cast<unsigned char>(Condition[1])) != 'd' || Condition[2] != '>')
    return false;
  const char* begin = Condition.data() + 3;
  const char* end = Condition.data() + Condition.size();
  // A '+' sign is refused; "id>-5" is read as -5, and "id>5x" fails because the parse must reach
  // the end.
  if (*begin == '+') return false;
  const auto [ptr, ec] = std::from_chars(begin, end, *AfterID);
  return ec == std::errc() && ptr == end;
}

}  // namespace

void GetHistoryTable(const std::string& LogFolder, pipes::TCommandId Command, const std::string& Condition,
                     pugi::xml_document& Xml) {
  std::string table;
  if (Command == pipes::ciGetBackupLog) table = "backuplog";
  else if (Command == pipes::ciGetRestoreLog) table = "restorelog";
  else throw EAgentError(msg::kInvalidCommand);

  // Only the fixed table name goes into the SQL text; the number is bound as ?1.
  std::string sql = "SELECT * FROM " + table;
  std::vector<jobs::TSqlValue> params;
  if (!Condition.empty()) {
    std::int64_t afterID = 0;
    if (!ReadIdCondition(Condition, &afterID)) throw EAgentError(msg::kInvalidCommand);
    sql += " WHERE id > ?1";
    params.emplace_back(afterID);
  }
  jobs::TLogStorage storage;
  storage.Open(jobs::AddTrailingBackslash(LogFolder) + "log.dat");
  QueryToXml(storage, sql, params, Xml);
}

}  // namespace agent
