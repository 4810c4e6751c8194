// arkwell: the command line for backup files and servers. Parses the command line with CLI11
// and hands each command to the cli library; usage errors exit with 2 before anything is done.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/FileCommands.h"
#include "cli/ObjectStore.h"
#include "cli/ServerCommands.h"
#include "cli/Texts.h"
#include "platform/Terminal.h"
#include "platform/Version.h"

namespace {

// Every command's options are bound into this one object, and CLI11 writes the parsed values
// straight into its fields. Several commands share a field, such as File, PasswordFile, Json and
// Store. That is sound because exactly one command is taken per run. The object must outlive
// app.parse, which is why main owns it.
struct TArguments {
  bool Json = false;
  std::string PasswordFile;
  std::string File;
  std::vector<std::string> Files;  // verify
  std::string Format;
  std::string Output;
  bool Overwrite = false;
  std::string HelpTopic;
  std::string ServersFile;
  cli::TBackupRequest Backup;
  cli::TRestoreRequest Restore;
  cli::THistoryRequest History;
  cli::TJobRequest Job;
  cli::TServerAddRequest ServerAdd;
  cli::TServerTrustRequest Trust;
  cli::TServerInstallRequest Install;
  std::string ServerName;
  cli::TStoreChoice Store;
};

// A count of one or more (CLI11's own check names a bound of 300 digits).
const CLI::Validator kCountFromOne(
    [](std::string& Text) {
      // A CLI11 check returns an empty string to take the text and an error message to refuse it.
      // Some examples: "12x" stops stoll at 2 of 3 characters, so it is refused; "0" is below 1;
      // "3000000000" is above INT_MAX. Text that stoll cannot read at all throws, and used is
      // reset to 0. Empty text also leaves used at 0, which matches its size, but value stays 0,
      // so it is refused as well.
      std::size_t used = 0;
      long long value = 0;
      try {
        value = std::stoll(Text, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      return used == Text.size() && value >= 1 && value <= INT_MAX ? std::string() : std::string(cli::texts::kNotACount);
    },
    "N");

// File commands bind this to the shared Arguments.PasswordFile, which main hands to the file
// commands through TFileAccess. Backup, restore and servers add bind their own --password-file
// fields instead.
void AddPasswordFile(CLI::App& Command, TArguments& Arguments) {
  Command.add_option("--password-file", Arguments.PasswordFile, cli::texts::kPasswordFileOption)
      ->type_name("PATH");
}

void AddJson(CLI::App& Command, TArguments& Arguments) {
  Command.add_flag("--json", Arguments.Json, cli::texts::kJsonOption);
}

// Where s3:// files are read from; the secret key only from a file or the environment.
void AddStore(CLI::App& Command, TArguments& Arguments) {
  // Header, list, verify, cat and convert all fill the same TStoreChoice. After parsing, main
  // turns it into a single StoreOpener.
  cli::TStoreChoice& store = Arguments.Store;
  Command.add_option("--s3-endpoint", store.Endpoint, "The store of s3:// files: http(s)://host:port")->type_name("URL");
  Command.add_option("--s3-region", store.Region, "The store's region")->type_name("REGION");
  Command.add_option("--s3-access-key", store.AccessKey, "The store's access key")->type_name("KEY");
  Command.add_option("--s3-secret-file", store.SecretFile, "Read the store's secret key from this file")
      ->type_name("PATH");
  Command.add_option("--s3-server", store.Server, "Take the store's endpoint and access key from this server's agent")
      ->type_name("SERVER");
  Command.add_option("--servers-file", store.ServersFile, cli::texts::kServersFileOption)->type_name("PATH");
}

// FILE is a required positional, so a missing file is a parse error with exit 2. Json is false
// only for cat, which therefore has no --json.
CLI::App* AddFileCommand(CLI::App& App, const char* Name, const char* Summary, TArguments& Arguments, bool Json) {
  CLI::App* command = App.add_subcommand(Name, Summary);
  command->add_option("FILE", Arguments.File, cli::texts::kFileArgument)->required();
  AddPasswordFile(*command, Arguments);
  AddStore(*command, Arguments);
  if (Json) AddJson(*command, Arguments);
  return command;
}

// The server named first, the console's list or another, and the login's password file.
void AddServerChoice(CLI::App& Command, cli::TServerChoice& Choice) {
  // SERVER is required, so "backup" or "jobs start" without a server fails in parsing. The
  // --servers-file given here goes into the request's own choice, not into Arguments.ServersFile.
  Command.add_option("SERVER", Choice.Name, cli::texts::kServerArgument)->required();
  Command.add_option("--servers-file", Choice.ServersFile, cli::texts::kServersFileOption)->type_name("PATH");
  Command.add_option("--login-password-file", Choice.LoginPasswordFile, cli::texts::kLoginPasswordFileOption)
      ->type_name("PATH");
}

CLI::App* AddBackup(CLI::App& App, TArguments& A) {
  cli::TBackupRequest& r = A.Backup;
  CLI::App* c = App.add_subcommand("backup", cli::texts::kBackupSummary);
  AddServerChoice(*c, r.Server);
  c->add_option("DATABASE", r.Databases, "Databases to back up");
  c->add_flag("--all", r.All, "Every database that can take this type of backup");
  // IsMember refuses any other value during parsing, so RunBackup only ever sees one of these
  // three values or an empty type.
  c->add_option("--type", r.Type, "full, differential or log")->check(CLI::IsMember({"full", "differential", "log"}));
  c->add_option("--to", r.Folder, "Folder or s3://bucket/prefix/ (default: the agent's backup folder)")
      ->type_name("FOLDER");
  c->add_option("--file-name", r.FileName, "File name template (default: the agent's), e.g. <database>_<type>")
      ->type_name("TEMPLATE");
  c->add_flag("--overwrite", r.Overwrite, "Replace a backup file of the same name");
  c->add_option("--compression", r.Compression, "none, fastest, normal, maximal, zstd-1, zstd-3 or zstd-9")
      ->check(CLI::IsMember(cli::CompressionNames()));
  c->add_flag("--encrypt", r.Encrypt, "Encrypt the backup files (the password is asked for on the terminal)");
  c->add_option("--password-file", r.PasswordFile, "Encrypt with the password on the first line of this file")
      ->type_name("PATH");
  c->add_option("--key", r.Key, "aes128 or aes256")->check(CLI::IsMember({"aes128", "aes256"}));
  c->add_flag("--verify", r.Verify, "Verify the backup files once written");
  c->add_option("--copy-to", r.CopyTo, "Copy the backup files to this folder as well")->type_name("FOLDER");
  c->add_option("--delete-older-than", r.DeleteOlderThan, "Delete older backups in the folder: 12h, 7d, 2w, 3m")
      ->type_name("AGE");
  AddJson(*c, A);
  return c;
}

CLI::App* AddRestore(CLI::App& App, TArguments& A) {
  cli::TRestoreRequest& r = A.Restore;
  CLI::App* c = App.add_subcommand("restore", cli::texts::kRestoreSummary);
  AddServerChoice(*c, r.Server);
  c->add_option("FILE", r.Files, "Backup files as the server sees them (folders or s3:// URLs)");
  c->add_option("--from-history", r.FromHistory, "Restore this database from the files its history names")
      ->type_name("DATABASE");
  c->add_option("--backup-set", r.BackupSet, "With --from-history: the backup set to restore to")->type_name("UUID");
  c->add_option("--password-file", r.PasswordFile, "The backup files' password, on the first line of this file")
      ->type_name("PATH");
  c->add_option("--as", r.As, "Restore as this database (a new name makes a copy)")->type_name("NAME");
  c->add_option("--move", r.Moves, "Put a database file elsewhere: LOGICAL=PATH")->type_name("LOGICAL=PATH");
  c->add_option("--data-folder", r.DataFolder, "Put the database's files into this folder")->type_name("FOLDER");
  c->add_option("--stop-at", r.StopAt, "Restore to this point in time (local time YYYY-MM-DD HH:MM:SS)")
      ->type_name("TIME");
  // The flag's option is kept so that --standby can exclude it. Giving both is then a parse error
  // and exits with 2.
  CLI::Option* norecovery = c->add_flag("--no-recovery", r.NoRecovery, "Leave the database restoring for more logs");
  c->add_option("--standby", r.Standby, "Leave the database read-only for more logs, with this undo file")
      ->type_name("UNDOFILE")
      ->excludes(norecovery);
  c->add_flag("--replace", r.Replace, "Replace an existing database without asking");
  AddJson(*c, A);
  return c;
}

CLI::App* AddHistory(CLI::App& App, TArguments& A) {
  cli::THistoryRequest& r = A.History;
  CLI::App* c = App.add_subcommand("history", cli::texts::kHistorySummary);
  AddServerChoice(*c, r.Server);
  c->add_option("--database", r.Database, "Only this database")->type_name("NAME");
  c->add_option("--kind", r.Kind, "backup or restore")->check(CLI::IsMember({"backup", "restore"}));
  c->add_option("--since", r.Since, "Only from this local time on (YYYY-MM-DD[ HH:MM:SS])")->type_name("TIME");
  c->add_flag("--failed", r.FailedOnly, "Only what did not succeed: failed and stopped runs");
  // kCountFromOne makes "--limit 0" or "--limit 5x" a usage error before any server is contacted.
  c->add_option("--limit", r.Limit, "Only the newest N entries")->type_name("N")->check(kCountFromOne);
  AddJson(*c, A);
  return c;
}

// These hold the subcommands' pointers so that main can ask each one parsed() after the parse. The
// pointers stay owned by the parent CLI::App.
struct TJobCommands {
  CLI::App* List;
  CLI::App* Show;
  CLI::App* Start;
  CLI::App* Stop;
  CLI::App* Delete;
};

TJobCommands AddJobs(CLI::App& App, TArguments& A) {
  CLI::App* jobs = App.add_subcommand("jobs", cli::texts::kJobsSummary);
  // "arkwell jobs" alone raises a RequiredError. ParseErrorText turns that error into the list of
  // job commands, or into a suggestion for a mistyped word.
  jobs->require_subcommand(1);
  TJobCommands c{};
  const auto add = [&](const char* Name, const char* Summary, bool Named) {
    CLI::App* command = jobs->add_subcommand(Name, Summary);
    // All five job commands bind the same A.Job fields. Only the chosen one is filled, so sharing
    // them is harmless.
    AddServerChoice(*command, A.Job.Server);
    if (Named) command->add_option("JOB", A.Job.Job, "The job's name or id")->required();
    return command;
  };
  c.List = add("list", "List the backup jobs", false);
  AddJson(*c.List, A);
  c.Show = add("show", "Show one job's settings", true);
  AddJson(*c.Show, A);
  c.Start = add("start", "Start a job now", true);
  c.Stop = add("stop", "Stop a running job", true);
  c.Delete = add("delete", "Delete a job", true);
  c.Delete->add_flag("--yes", A.Job.Yes, "Do not ask");
  // Each of start, stop and delete gets --json after its own options, so its help lists it last.
  for (CLI::App* command : {c.Start, c.Stop, c.Delete}) AddJson(*command, A);
  return c;
}

struct TServerCommands {
  CLI::App* List;
  CLI::App* Add;
  CLI::App* Remove;
  CLI::App* Trust;
  CLI::App* Install;
};

TServerCommands AddServers(CLI::App& App, TArguments& A) {
  CLI::App* servers = App.add_subcommand("servers", cli::texts::kServersSummary);
  servers->require_subcommand(1);
  // Both this option and each subcommand's own --servers-file write to the same A.ServersFile. The
  // one given later on the line therefore wins.
  servers->add_option("--servers-file", A.ServersFile, cli::texts::kServersFileOption)->type_name("PATH");
  TServerCommands c{};
  // The list may also be named after the subcommand, as every other command takes it.
  const auto add = [&](const char* Name, const char* Summary) {
    CLI::App* command = servers->add_subcommand(Name, Summary);
    command->add_option("--servers-file", A.ServersFile, cli::texts::kServersFileOption)->type_name("PATH");
    return command;
  };
  c.List = add("list", "List the servers");
  AddJson(*c.List, A);
  cli::TServerAddRequest& r = A.ServerAdd;
  c.Add = add("add", "Add a server");
  c.Add->add_option("SERVER", r.Server, "host, host\\instance or host,port")->required();
  c.Add->add_option("--alias", r.Alias, "The name to show and to call it by")->type_name("NAME");
  c.Add->add_option("--group", r.Group, "The group to put it in (default: the first)")->type_name("GROUP");
  c.Add->add_option("--login", r.Login, "SQL Server login (default: Windows authentication)")->type_name("LOGIN");
  c.Add->add_option("--password-file", r.PasswordFile, "Remember the login's password, read from this file")
      ->type_name("PATH");
  c.Add->add_option("--encrypt", r.Encrypt, "mandatory or strict")->check(CLI::IsMember({"mandatory", "strict"}));
  c.Add->add_option("--fingerprint", r.Fingerprint, "Trust the certificate with this SHA-256 fingerprint")
      ->type_name("SHA256");
  c.Add->add_option("--connection-timeout", r.ConnectionTimeout, "Seconds")->check(kCountFromOne);
  c.Remove = add("remove", "Remove a server");
  c.Remove->add_option("SERVER", A.ServerName, cli::texts::kServerArgument)->required();
  c.Trust = add("trust", "Show a server's certificate and trust it");
  c.Trust->add_option("SERVER", A.Trust.Name, cli::texts::kServerArgument)->required();
  c.Trust->add_option("--fingerprint", A.Trust.Fingerprint, "The SHA-256 fingerprint the certificate must have")
      ->type_name("SHA256");
  AddJson(*c.Trust, A);
  cli::TServerInstallRequest& i = A.Install;
  // Install is added without the add lambda. Its --servers-file comes from AddServerChoice into
  // i.Server.ServersFile, so main falls back to the servers-level A.ServersFile only when that
  // field is empty.
  c.Install = servers->add_subcommand("install", cli::texts::kInstallSummary);
  AddServerChoice(*c.Install, i.Server);
  c.Install->add_option("--service-account", i.ServiceAccount, "The agent's account on the server's machine (default: root)")
      ->type_name("ACCOUNT");
  c.Install->add_option("--service-password-file", i.ServicePasswordFile, "That account's password, from this file")
      ->type_name("PATH");
  c.Install->add_option("--agent-login", i.AgentLogin, "The SQL login the agent uses (default: this command's own)")
      ->type_name("LOGIN");
  c.Install->add_option("--agent-password-file", i.AgentPasswordFile, "That login's password, from this file")
      ->type_name("PATH");
  c.Install->add_flag("--windows-authentication", i.WindowsAuthentication, "The agent logs in as its account");
  AddJson(*c.Install, A);
  return c;
}

// The program's help, also once a command was chosen (help() would show the command's).
std::string ProgramHelp(CLI::App& App) {
  // Asking the formatter with App itself gives the top-level help even after a command was parsed.
  // app.help() would give the chosen command's help instead.
  return App.get_formatter()->make_help(&App, App.get_name(), CLI::AppFormatMode::Normal);
}

// The edits (a letter added, taken away, changed, or two side by side swapped) that make A
// into B.
std::size_t Edits(const std::string& A, const std::string& B) {
  // This is an optimal-string-alignment table: d[i][j] holds the edits between the first i letters
  // of A and the first j letters of B. Row 0 and column 0 count pure insertions and deletions. For
  // example, "lst" to "list" costs 1, one inserted letter.
  std::vector<std::vector<std::size_t>> d(A.size() + 1, std::vector<std::size_t>(B.size() + 1));
  for (std::size_t i = 0; i <= A.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= B.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= A.size(); ++i)
    for (std::size_t j = 1; j <= B.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (A[i - 1] == B[j - 1] ? 0 : 1)});
      // The swap rule charges a transposition as one edit. For "histroy" against "history", "ro"
      // meets "or" at i = j = 6, giving d[4][4] + 1 = 1, where plain changes would cost 2.
      if (i > 1 && j > 1 && A[i - 1] == B[j - 2] && A[i - 2] == B[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[A.size()][B.size()];
}

// "unknown command: jobs lst; did you mean jobs list?": Word is no command of Parent; the
// nearest of Parent's commands is named when it is two edits away at most.
std::string UnknownCommand(CLI::App& App, CLI::App& Parent, const std::string& Word) {
  std::string path;
  // This walks up from Parent to App and prefixes each name with a trailing blank, without App's
  // own name. For "jobs lst" the path is "jobs ", and for a top-level word it is empty.
  for (const CLI::App* at = &Parent; at != &App; at = at->get_parent()) path = at->get_name() + " " + path;
  std::string nearest;
  // Starting at 3 admits only candidates two edits away or fewer. The strict "<" keeps the first
  // command listed when two tie. The test edits < Word.size() stops a word of one or two letters
  // from matching an unrelated short command, since such a word is fully rewritten in that many
  // edits.
  std::size_t best = 3;
  // An empty filter returns every subcommand Parent has, not only the parsed ones.
  for (const CLI::App* command : Parent.get_subcommands({}))
    if (const std::size_t edits = Edits(Word, command->get_name()); edits < best && edits < Word.size()) {
      best = edits;
      nearest = command->get_name();
    }
  std::string text = std::string(cli::texts::kUnknownCommand) + path + Word;
  if (!nearest.empty()) text += cli::texts::kDidYouMean + path + nearest + "?";
  return text;
}

// The deepest command the command line chose.
CLI::App& Chosen(CLI::App& App) {
  CLI::App* at = &App;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  return *at;
}

// The text of a parse error: where a command is missing, the word that stands in its place
// and the nearest command ("arkwell histroy db1"), or the commands to choose from, not
// CLI11's "A subcommand is required".
std::string ParseErrorText(CLI::App& App, const CLI::ParseError& Error) {
  CLI::App& chosen = Chosen(App);
  // This catches only the "a subcommand is required" case: a RequiredError whose deepest chosen
  // command needs a subcommand. A missing FILE or SERVER on a leaf command falls through to
  // CLI11's own message.
  if (dynamic_cast<const CLI::RequiredError*>(&Error) && chosen.get_require_subcommand_min() > 0)
  {
    // The first word that is not an option is taken as the mistyped command. For "arkwell histroy
    // db1" that word is "histroy", giving "history" as the suggestion.
    for (const std::string& word : App.remaining(true))
      if (!word.empty() && word[0] != '-') return UnknownCommand(App, chosen, word);
    std::string text = cli::texts::kNameACommand;
    for (const CLI::App* command : chosen.get_subcommands({}))
      text += (text.back() == ' ' ? "" : ", ") + (&chosen == &App ? "" : chosen.get_name() + " ") + command->get_name();
    return text;
  }
  return Error.what();
}

// An empty topic prints the program's help. Otherwise the topic must equal a top-level command's
// name exactly. Anything else is reported like a mistyped command, with a suggestion, and exits
// with the usage code.
int Help(CLI::App& App, const std::string& Topic) {
  if (Topic.empty()) {
    std::cout << ProgramHelp(App);
    return cli::kExitSuccess;
  }
  for (CLI::App* command : App.get_subcommands({}))
    if (command->get_name() == Topic) {
      std::cout << command->help(App.get_name());
      return cli::kExitSuccess;
    }
  std::cerr << cli::texts::kErrorPrefix << UnknownCommand(App, App, Topic) << '\n' << cli::texts::kUsageHint << '\n';
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(cli::texts::kProgramSummary, "arkwell");
  // During parsing, --version throws CallForVersion, which the handler below catches to print the
  // version and exit with success.
  app.set_version_flag("--version", platform::ProgramVersion());
  // Exactly one top-level command is required. A bare "arkwell" therefore becomes a RequiredError,
  // which ParseErrorText turns into the list of commands.
  app.require_subcommand(1);
  TArguments arguments;

  CLI::App* help = app.add_subcommand("help", cli::texts::kHelpSummary);
  help->add_option("COMMAND", arguments.HelpTopic);
  CLI::App* header = AddFileCommand(app, "header", cli::texts::kHeaderSummary, arguments, true);
  CLI::App* list = AddFileCommand(app, "list", cli::texts::kListSummary, arguments, true);
  CLI::App* verify = app.add_subcommand("verify", cli::texts::kVerifySummary);
  verify->add_option("FILE", arguments.Files, cli::texts::kFileArgument)->required();
  AddPasswordFile(*verify, arguments);
  AddStore(*verify, arguments);
  AddJson(*verify, arguments);
  // Passing false leaves cat without --json.
  CLI::App* cat = AddFileCommand(app, "cat", cli::texts::kCatSummary, arguments, false);
  CLI::App* convert = AddFileCommand(app, "convert", cli::texts::kConvertSummary, arguments, true);
  // --to is required even though "native" is its only accepted value.
  convert->add_option("--to", arguments.Format, cli::texts::kToOption)
      ->required()
      ->check(CLI::IsMember({"native"}));
  convert->add_option("OUTPUT", arguments.Output, cli::texts::kOutputArgument)->required();
  convert->add_flag("--overwrite", arguments.Overwrite, cli::texts::kOverwriteOption);
  CLI::App* backup = AddBackup(app, arguments);
  CLI::App* restore = AddRestore(app, arguments);
  const TJobCommands jobs = AddJobs(app, arguments);
  CLI::App* history = AddHistory(app, arguments);
  const TServerCommands servers = AddServers(app, arguments);

  try {
    // In CLI11, CallForHelp and CallForVersion derive from ParseError. Their handlers must stay
    // before the ParseError handler, or --help and --version would print as errors and exit with
    // 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();  // of the command chosen, if any
    return cli::kExitSuccess;
  } catch (const CLI::CallForVersion&) {
    std::cout << platform::ProgramVersion() << '\n';
    return cli::kExitSuccess;
  } catch (const CLI::ParseError& error) {
    std::cerr << cli::texts::kErrorPrefix << ParseErrorText(app, error) << '\n' << cli::texts::kUsageHint << '\n';
    return cli::kExitUsage;
  }

  // These are built only after parsing, because the options are empty until then. Commands that
  // take no file simply ignore them.
  const cli::TFileAccess passwords{arguments.PasswordFile, cli::StoreOpener(arguments.Store)};
  // This decides from file descriptor 1 whether standard output is a terminal, and stores the
  // answer for the Run functions.
  const cli::TPrintOptions print{arguments.Json, platform::IsTerminal(1)};
  // The first parsed command runs, and the checks follow the order below. Because exactly one
  // top-level command is taken, at most one of these checks can match.
  if (help->parsed()) return Help(app, arguments.HelpTopic);
  if (header->parsed()) return cli::RunHeader(arguments.File, passwords, print, std::cout, std::cerr);
  if (list->parsed()) return cli::RunList(arguments.File, passwords, print, std::cout, std::cerr);
  if (verify->parsed()) return cli::RunVerify(arguments.Files, passwords, print, std::cout, std::cerr);
  if (cat->parsed()) return cli::RunCat(arguments.File, passwords, std::cerr);
  if (backup->parsed()) return cli::RunBackup(arguments.Backup, print, std::cout, std::cerr);
  if (restore->parsed()) return cli::RunRestore(arguments.Restore, print, std::cout, std::cerr);
  if (history->parsed()) return cli::RunHistory(arguments.History, print, std::cout, std::cerr);
  if (jobs.List->parsed()) return cli::RunJobsList(arguments.Job, print, std::cout, std::cerr);
  if (jobs.Show->parsed()) return cli::RunJobShow(arguments.Job, print, std::cout, std::cerr);
  // This pairs each job command with the action RunJobAction should take, so start, stop and
  // delete share one call.
  const std::pair<CLI::App*, cli::TJobAction> jobActions[] = {
      {jobs.Start, cli::TJobAction::Start}, {jobs.Stop, cli::TJobAction::Stop}, {jobs.Delete, cli::TJobAction::Delete}};
  for (const auto& [command, action] : jobActions)
    if (command->parsed()) return cli::RunJobAction(arguments.Job, action, print, std::cout, std::cerr);
  const std::string& serversFile = arguments.ServersFile;
  if (servers.List->parsed()) return cli::RunServersList(serversFile, print, std::cout, std::cerr);
  if (servers.Add->parsed()) {
    // The add request has its own ServersFile field, which parsing never fills. It is copied here
    // from the shared servers-level value.
    arguments.ServerAdd.ServersFile = serversFile;
    return cli::RunServersAdd(arguments.ServerAdd, std::cout, std::cerr);
  }
  if (servers.Remove->parsed()) return cli::RunServersRemove(serversFile, arguments.ServerName, std::cout, std::cerr);
  if (servers.Install->parsed()) {
    // A --servers-file given after "install" fills choice.ServersFile and takes precedence over
    // one given before it.
    cli::TServerChoice& choice = arguments.Install.Server;
    if (choice.ServersFile.empty()) choice.ServersFile = serversFile;  // named before "install"
    return cli::RunServersInstall(arguments.Install, print, std::cout, std::cerr);
  }
  if (servers.Trust->parsed()) {
    // As with add, trust's request takes the shared servers-level list here, because its own field
    // is not bound to any option.
    arguments.Trust.ServersFile = serversFile;
    return cli::RunServersTrust(arguments.Trust, print, std::cout, std::cerr);
  }
  // Every other command was checked above and one command is always required, so reaching this
  // line means convert was chosen.
  return cli::RunConvert(arguments.File, arguments.Output, arguments.Overwrite, passwords, print, std::cout,
                         std::cerr);
}
