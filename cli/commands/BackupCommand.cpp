// arkwell backup: the backup wizard's job for the databases named, run now (ServerCommands.h).
#include <algorithm>
#include <optional>
#include <ostream>

#include "cli/ArgumentParsing.h"
#include "cli/ServerCommands.h"
#include "cli/Texts.h"
#include "cli/commands/CommandResults.h"
#include "console/core/BackupWizardModel.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/model/JobPassword.h"
#include "platform/Terminal.h"
#include "platform/Text.h"

namespace cli {
namespace {

using platform::SameText;

// The names --compression takes and the job's CompressionLevel of each.
struct TCompressionName {
  const char* Name;
  int Level;
};
// RunBackup matches these names exactly and case-sensitively. "none" is not listed because it
// turns compression off rather than choosing a level; CompressionNames puts it first.
constexpr TCompressionName kCompressions[] = {{"fastest", 0}, {"normal", 1}, {"maximal", 2},
                                              {"zstd-1", 9},  {"zstd-3", 10}, {"zstd-9", 11}};

// Any name other than "differential" or "log" gives a full backup, including an empty or
// misspelled one.
int BackupTypeOf(const std::string& Name) {
  if (Name == "differential") return jobs::btDifferential;
  if (Name == "log") return jobs::btLog;
  return jobs::btFull;
}

std::string BackupPassword(const TBackupRequest& Request) {
  // A password file takes precedence over the terminal. With no file and standard input not a
  // terminal, encryption fails.
  if (!Request.PasswordFile.empty()) return ReadPasswordFile(Request.PasswordFile);
  if (!platform::IsTerminal(0)) throw TFailure(texts::kEncryptNeedsPassword);
  const std::optional<std::string> first = platform::ReadHiddenLine(texts::kEncryptPrompt);
  // The confirmation is asked only when the first read returned a line.
  const std::optional<std::string> second = first ? platform::ReadHiddenLine(texts::kEncryptConfirm) : std::nullopt;
  // An empty first answer, or input that ends at the first prompt, counts as no password rather
  // than as a mismatch.
  if (!first || first->empty()) throw TFailure(texts::kEncryptNeedsPassword);
  if (!second || *first != *second) throw TFailure(texts::kPasswordsDiffer);
  return *first;
}

// The job's databases: every database of the server, the chosen ones selected.
void SelectDatabases(jobs::TServerInfo& Server, const TBackupRequest& Request, int Type, jobs::TBackupInfo& Job) {
  // Only the chosen type's flag is set, so eligibility is judged for that type alone.
  console::TBackupTypeFlags types{false, false, false, false};
  types[static_cast<size_t>(Type)] = true;
  std::lock_guard lock(Server.DataLock());
  Job.FDatabases.Clear();
  // Every server database is added in server order, so Items(i) below is the server's i-th
  // database. Only Selected marks the ones to back up.
  for (int i = 0; i < Server.FDatabaseCount; ++i) Job.FDatabases.Add()->DatabaseName = Server.FDatabases[static_cast<size_t>(i)].Name;
  int selected = 0;
  for (int i = 0; i < Server.FDatabaseCount; ++i) {
    const jobs::TDatabaseProperties& database = Server.FDatabases[static_cast<size_t>(i)];
    const bool named = std::any_of(Request.Databases.begin(), Request.Databases.end(),
                                   [&](const std::string& Name) { return SameText(Name, database.Name); });
    // A named database is always checked and, when ineligible, throws the console's hint. With
    // --all, ineligible databases are skipped silently. So --all together with an ineligible named
    // database still fails.
    if (!named && !(Request.All && console::IsDatabaseEligible(database, types))) continue;
    if (!console::IsDatabaseEligible(database, types))
      throw TFailure(console::DatabaseHint(database, types));
    Job.FDatabases.Items(i)->Selected = true;
    ++selected;
  }
  // Unknown names are checked only after the selection loop, so an ineligible named database
  // throws its hint before any unknown name is reported.
  for (const std::string& name : Request.Databases)
    if (Server.IndexOfDatabase(name) < 0) throw TFailure(texts::kNoSuchDatabase + name);
  if (selected == 0) throw TFailure(texts::kNoDatabases);
}

}  // namespace

std::vector<std::string> CompressionNames() {
  std::vector<std::string> names{"none"};
  for (const TCompressionName& compression : kCompressions) names.push_back(compression.Name);
  return names;
}

int RunBackup(const TBackupRequest& Request, const TPrintOptions& Print, std::ostream& Out, std::ostream& Errors) {
  try {
    // Usage errors carry kExitUsage; every other TFailure here keeps its default code.
    if (Request.Databases.empty() && !Request.All) throw TFailure(texts::kDatabaseOrAll, kExitUsage);
    console::TBackupWizardChoices choices;
    const int type = BackupTypeOf(Request.Type);
    choices.Types = {false, false, false, false};
    choices.Types[static_cast<size_t>(type)] = true;
    choices.Overwrite = Request.Overwrite;
    choices.Verify = Request.Verify;
    choices.CopyTo = !Request.CopyTo.empty();
    choices.CopyToFolder = Request.CopyTo;
    if (!Request.DeleteOlderThan.empty()) {
      const TRetention retention = ParseRetention(Request.DeleteOlderThan);
      choices.DeleteOld = true;
      choices.DeleteCount = retention.Count;
      choices.DeleteUnit = retention.Unit;
    }
    // "none" turns compression off, while an empty option leaves the wizard's default compression.
    if (Request.Compression == "none") {
      choices.UseCompression = false;
    } else if (!Request.Compression.empty()) {
      const auto* found = std::find_if(std::begin(kCompressions), std::end(kCompressions),
                                       [&](const TCompressionName& C) { return Request.Compression == C.Name; });
      if (found == std::end(kCompressions)) throw TFailure(texts::kBadCompression + Request.Compression, kExitUsage);
      choices.CompressionLevel = found->Level;
    }
    // A password file on its own also turns encryption on.
    choices.UseEncryption = Request.Encrypt || !Request.PasswordFile.empty();
    // Any key name other than "aes128" gives key type 1.
    choices.KeyType = Request.Key == "aes128" ? 0 : 1;
    if (choices.UseEncryption) {
      choices.Password = choices.Confirm = BackupPassword(Request);
      choices.PasswordRetyped = true;
    }

    TServerSession session(Request.Server, jobs::rkAll);
    jobs::TServerInfo& server = session.Server();
    {
      std::lock_guard lock(server.DataLock());
      // Empty folder or file name options fall back to the server's own options, read under its
      // data lock.
      choices.BackupFolder = Request.Folder.empty() ? server.FOptions.BackupFolder : Request.Folder;
      choices.BackupFilename = Request.FileName.empty() ? server.FOptions.BackupFilename : Request.FileName;
    }
    auto client = std::make_unique<jobs::TBackupClient>();
    // Databases are selected before FillJob fills the rest of the job from the choices, with the
    // password protected by the agent's public key.
    SelectDatabases(server, Request, type, *client);
    const std::string key = AgentPublicKey(server);
    console::FillJob(choices, console::TBackupWizardMode::BackupNow, type,
                     [&key](const std::string& Password) { return jobs::ProtectJobPassword(key, Password); }, *client);
    client->FAction = jobs::baBackup;
    return RunHistoryTask(session, std::move(client), jobs::lkBackup, Print, Out, Errors);
  } catch (...) {
    // ReportCaught turns the failure into an exit code and uses the server's name as context for
    // standard exceptions that are not TFailure.
    return ReportCaught(Request.Server.Name, Errors);
  }
}

}  // namespace cli
