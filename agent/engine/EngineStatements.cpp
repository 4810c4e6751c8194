/*
 * Builds the Transact-SQL text of the backup, restore, verify, file-list and msdb rename
 * statements that device steps run, putting names in [ ] and text values in ' ' with the closing
 * mark doubled. A stored file-group selection is translated into BACKUP's FILE and FILEGROUP list,
 * and the restore options' tail is tokenized into fields and re-emitted from them rather than
 * copied through. Backup folders and file-name patterns are checked here too. Text that cannot be
 * accepted throws EStatementError naming it.
 */
#include "agent/engine/EngineStatements.h"

#include <algorithm>
#include <cctype>

#include "agent/Messages.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/util/SystemHelpers.h"
#include "objectstore/S3Url.h"

namespace agent {

namespace {

constexpr const char* kDeviceOptions = "WITH BUFFERCOUNT = 6, BLOCKSIZE = 65536, MAXTRANSFERSIZE = 1048576";

// Repeats every Mark, the escape used both inside [ ] identifiers and ' ' literals; for example,
// a]b becomes [a]]b] through QuoteIdentifier.
std::string Doubled(const std::string& Text, char Mark) {
  std::string out;
  for (char c : Text) {
    out += c;
    if (c == Mark) out += c;
  }
  return out;
}

// The unsigned char casts keep std::tolower and std::toupper defined for bytes above 127.
std::string Lower(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Text;
}

std::string Upper(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// Reads the restore options' tail token by token; every fault names the whole tail.
class TTailReader {
 public:
  // FText is a reference: Text must outlive the reader, as Tail does in ParseRestoreOptions.
  explicit TTailReader(const std::string& Text) : FText(Text) {}

  bool AtEnd() {
    SkipBlanks();
    return FPos >= FText.size();
  }
  void Expect(char Mark) {
    SkipBlanks();
    if (FPos >= FText.size() || FText[FPos] != Mark) Fail();
    ++FPos;
  }
  std::string Keyword() {
    SkipBlanks();
    const size_t start = FPos;
    while (FPos < FText.size() && (std::isalpha(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_')) ++FPos;
    if (FPos == start) Fail();
    // Letters and underscores only, upper-cased so keywords match in any case; a position with no
    // such character fails.
    return Upper(FText.substr(start, FPos - start));
  }
  // A '...' literal with '' standing for one quote.
  std::string Literal() {
    Expect('\'');
    std::string value;
    while (true) {
      // A literal running to the end of the tail fails. Example: 'it''s' yields it's, the doubled
      // quote becoming one.
      if (FPos >= FText.size()) Fail();
      const char c = FText[FPos++];
      if (c != '\'') {
        value += c;
      } else if (FPos < FText.size() && FText[FPos] == '\'') {
        value += c;
        ++FPos;
      } else {
        return value;
      }
    }
  }
  [[noreturn]] void Fail() const { throw EStatementError(msg::kBadRestoreOptions + FText); }

 private:
  void SkipBlanks() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }
  const std::string& FText;
  size_t FPos = 0;
};

}  // namespace

std::string QuoteIdentifier(const std::string& Name) { return "[" + Doubled(Name, ']') + "]"; }

std::string QuoteLiteral(const std::string& Text) { return "'" + Doubled(Text, '\'') + "'"; }

std::string FileGroupClauseToSql(const std::string& Clause) {
  // Entries end at a closing quote followed by a comma, as the selection writes them.
  const auto refuse = [&Clause]() -> std::string { throw EStatementError(msg::kBadFileGroupClause + Clause); };
  if (Clause.empty()) refuse();
  std::string sql;
  size_t pos = 0;
  while (pos < Clause.size()) {
    // Example: FILEGROUP="A",FILE="b" splits at the \", into the entries FILEGROUP="A and FILE="b
    // (the last stops before its closing quote), giving FILEGROUP = 'A', FILE = 'b'.
    size_t end = Clause.find("\",", pos);
    const bool last = end == std::string::npos;
    if (last) {
      if (Clause.back() != '"') refuse();
      end = Clause.size() - 1;
    }
    const std::string entry = Clause.substr(pos, end - pos);  // KIND="name
    std::string kind;
    if (entry.compare(0, 11, "FILEGROUP=\"") == 0) {
      kind = "FILEGROUP";
    } else if (entry.compare(0, 6, "FILE=\"") == 0) {
      kind = "FILE";
    } else {
      refuse();
    }
    // kind.size() + 2 skips the '=' and the opening quote, so an entry with nothing after them is
    // refused.
    const std::string name = entry.substr(kind.size() + 2);
    if (name.empty()) refuse();
    if (!sql.empty()) sql += ", ";
    sql += kind + " = " + QuoteLiteral(name);
    pos = last ? Clause.size() : end + 2;
    if (!last && pos == Clause.size()) refuse();  // a comma with no entry after it
  }
  return sql;
}

std::string BuildBackupStatement(int BackupType, const std::string& Database, const std::string& Clause,
                                 const std::string& DeviceName, int TruncateLogOption) {
  // Only btLog makes a log backup; every other type backs up the database, and FORMAT is always
  // written.
  std::string sql = BackupType == jobs::btLog ? "BACKUP LOG " : "BACKUP DATABASE ";
  sql += QuoteIdentifier(Database);
  if (BackupType == jobs::btFileGroup) sql += " " + FileGroupClauseToSql(Clause);
  sql += " TO VIRTUAL_DEVICE=" + QuoteLiteral(DeviceName) + " " + kDeviceOptions + ", FORMAT";
  if (BackupType == jobs::btDifferential) sql += ", DIFFERENTIAL";
  // TruncateLogOption 0 adds NO_TRUNCATE, 2 adds NORECOVERY, and any other value adds neither.
  if (BackupType == jobs::btLog && TruncateLogOption == 0) sql += ", NO_TRUNCATE";
  if (BackupType == jobs::btLog && TruncateLogOption == 2) sql += ", NORECOVERY";
  return sql;
}

TRestoreOptions ParseRestoreOptions(const std::string& Tail) {
  TRestoreOptions options;
  TTailReader reader(Tail);
  // Every option, the first included, must follow a comma, the form FormatRestoreOptions writes;
  // an empty or blank tail gives default options.
  while (!reader.AtEnd()) {
    reader.Expect(',');
    const std::string keyword = reader.Keyword();
    // A later recovery choice overrides an earlier one, as a later STOPAT does; MOVE entries
    // accumulate in order.
    if (keyword == "RECOVERY") {
      options.RecoveryChoice = TRestoreOptions::Recovery;
    } else if (keyword == "NORECOVERY") {
      options.RecoveryChoice = TRestoreOptions::NoRecovery;
    } else if (keyword == "STANDBY") {
      reader.Expect('=');
      options.RecoveryChoice = TRestoreOptions::Standby;
      options.UndoFile = reader.Literal();
    } else if (keyword == "REPLACE") {
      options.Replace = true;
    } else if (keyword == "MOVE") {
      TRestoreOptions::TMove move;
      move.LogicalName = reader.Literal();
      // TO is read as a keyword, so any case is accepted.
      if (reader.Keyword() != "TO") reader.Fail();
      move.PhysicalName = reader.Literal();
      options.Moves.push_back(move);
    } else if (keyword == "STOPAT") {
      reader.Expect('=');
      options.StopAt = reader.Literal();
    } else {
      reader.Fail();
    }
  }
  return options;
}

std::string FormatRestoreOptions(const TRestoreOptions& Options) {
  std::string tail;
  // The tail is written in a fixed order (recovery, REPLACE, moves, STOPAT) whatever order it was
  // parsed in; each piece starts with ", " so it follows the device options directly.
  switch (Options.RecoveryChoice) {
    case TRestoreOptions::None: break;
    case TRestoreOptions::Recovery: tail += ", RECOVERY"; break;
    case TRestoreOptions::NoRecovery: tail += ", NORECOVERY"; break;
    case TRestoreOptions::Standby: tail += ", STANDBY = " + QuoteLiteral(Options.UndoFile); break;
  }
  if (Options.Replace) tail += ", REPLACE";
  for (const auto& move : Options.Moves)
    tail += ", MOVE " + QuoteLiteral(move.LogicalName) + " TO " + QuoteLiteral(move.PhysicalName);
  if (!Options.StopAt.empty()) tail += ", STOPAT = " + QuoteLiteral(Options.StopAt);
  return tail;
}

std::string BuildRestoreStatement(int BackupType, const std::string& Database, const std::string& DeviceName,
                                  const TRestoreOptions& Options) {
  std::string sql = BackupType == jobs::btLog ? "RESTORE LOG " : "RESTORE DATABASE ";
  return sql + QuoteIdentifier(Database) + " FROM VIRTUAL_DEVICE=" + QuoteLiteral(DeviceName) + " " + kDeviceOptions +
         FormatRestoreOptions(Options);
}

std::string BuildMediaRenameStatement(const std::string& DeviceName, const std::string& FileName,
                                      std::int64_t MediaSetId) {
  // The file name goes in as an N'' Unicode literal; only the row matching the device name,
  // device_type = 7 and MediaSetId is renamed.
  return "UPDATE msdb..backupmediafamily SET physical_device_name = N" + QuoteLiteral(FileName) +
         " , logical_device_name = " + QuoteLiteral(msg::kLogicalDeviceName) +
         " WHERE physical_device_name = " + QuoteLiteral(DeviceName) +
         " AND device_type = 7 AND media_set_id = " + std::to_string(MediaSetId);
}

std::string BuildVerifyStatement(const std::string& DeviceName) {
  return "RESTORE VERIFYONLY FROM VIRTUAL_DEVICE = " + QuoteLiteral(DeviceName) + " " + kDeviceOptions;
}

std::string BuildFileListStatement(const std::string& DeviceName) {
  return "RESTORE FILELISTONLY FROM VIRTUAL_DEVICE = " + QuoteLiteral(DeviceName) + " " + kDeviceOptions;
}

// Only a leading '/' counts; an empty text is not a full path.
bool IsFullPath(const std::string& Folder) { return !Folder.empty() && Folder.front() == '/'; }

std::string BackupFileTemplate(const std::string& Folder, const std::string& Pattern, int SelectedCount) {
  // An S3 URL is accepted as well as a full path.
  if (!IsFullPath(Folder) && !objectstore::IsS3Url(Folder)) throw EStatementError(msg::kFolderNotFullPath + Folder + ")");
  std::string pattern = jobs::NormalizeBackupFileName(Pattern);
  pattern.erase(0, pattern.find_first_not_of('/'));  // a full path in the pattern stays below Folder
  // Each '/' segment, the last included, is checked after normalising, and exactly ".." is
  // refused. Example: "a/../b" fails on its second segment, while "..x" passes.
  for (size_t start = 0; start <= pattern.size();) {
    const size_t end = std::min(pattern.find('/', start), pattern.size());
    if (pattern.compare(start, end - start, "..") == 0) throw EStatementError(msg::kFileNameLeavesFolder + Pattern + ")");
    start = end + 1;
  }
  std::string name = jobs::AddTrailingBackslash(Folder) + pattern;
  const std::string lower = Lower(name);
  // With several databases and neither <database> nor <num> in any case, _<num> goes before the
  // file part's last dot: "/b/x.akb" becomes "/b/x_<num>.akb"; a dot only in a folder name is
  // ignored and the suffix is appended.
  if (SelectedCount > 1 && lower.find("<database>") == std::string::npos && lower.find("<num>") == std::string::npos) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    const size_t cut = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : name.size();
    name.insert(cut, "_<num>");
  }
  return name;
}

}  // namespace agent
