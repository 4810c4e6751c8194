// arkwell history: the server's backup and restore history, filtered (ServerCommands.h).
#include <algorithm>
#include <optional>
#include <ostream>

#include "cli/ArgumentParsing.h"
#include "cli/ServerCommands.h"
#include "cli/Texts.h"
#include "cli/commands/CommandResults.h"
#include "platform/Text.h"

namespace cli {

using platform::SameText;

// Walks the whole history under the server's lock and builds one row per matching entry. Sorting
// and trimming then happen on the copies, after the lock is released.
int RunHistory(const THistoryRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    // The --since text is parsed before any session is opened, so a bad date fails without
    // contacting the server.
    const std::optional<double> since = LocalTimeOption(Request.Since, texts::kBadSince);
    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    std::vector<std::pair<double, TRecord>> rows;
    {
      std::lock_guard lock(server.DataLock());
      for (int i = 0; i < server.FHistory->Count(); ++i) {
        const jobs::TLogInfo& entry = *server.FHistory->Items(i);
        const bool restore = entry.FKind == jobs::lkRestore;
        const double start = restore ? entry.FRestore.StartTime : entry.FBackup.StartTime;
        // Only a negative return code counts as a failure, so a code of 0 or above is ok and
        // --failed-only drops that entry.
        const bool ok = (restore ? entry.FRestore.ReturnCode : entry.FBackup.ReturnCode) >= 0;
        if (!Request.Database.empty() && !SameText(Request.Database, entry.GetDatabaseName())) continue;
        if (!Request.Kind.empty() && Request.Kind != (restore ? "restore" : "backup")) continue;
        // An entry that started before --since is skipped. When --failed-only is set, every
        // successful entry is skipped as well.
        if ((since && start < *since) || (Request.FailedOnly && ok)) continue;
        const jobs::TLogInfo& e = entry;
        TRecord row;
        row.Add("action", restore ? "restore" : "backup");
        const TRecord details = restore ? RestoreRecord(e.FRestore) : BackupRecord(e.FBackup);
        // Of the full backup or restore record, only the listed keys are copied, in the record's
        // own order. std::visit keeps each value's own type rather than turning it into text.
        for (const auto& [key, value] : details.Values())
          if (key == "id" || key == "database" || key == "type" || key == "start" || key == "end" || key == "file" ||
              key == "data_size_kb" || key == "ok" || key == "outcome" || key == "message")
            std::visit([&, k = key](const auto& v) { row.Add(k, v); }, value);
        rows.emplace_back(start, std::move(row));
      }
    }
    // stable_sort keeps the history's own order among entries that have the same start time.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    // Example: 10 rows with Limit 3 erase the first 7, which leaves the three latest starts,
    // oldest first. A Limit of 0 or below keeps every row.
    if (Request.Limit > 0 && rows.size() > static_cast<size_t>(Request.Limit))
      rows.erase(rows.begin(), rows.end() - Request.Limit);
    std::vector<TRecord> records;
    for (auto& row : rows) records.push_back(std::move(row.second));
    if (Print.Json)
      Out << ToJson(records) << '\n';
    else
      PrintTableWithNotes(Out, records, "message", Print.Terminal);  // a report of many lines
    return kExitSuccess;
  } catch (...) {
    return ReportCaught(Request.Server.Name, Errors);
  }
}

}  // namespace cli
