// The program `arkwell` on backups that the real agent wrote: header, list, verify, cat
// and convert, their JSON read back, the native file restored from disk, and the exit codes
// and messages of a missing file, a missing or wrong password, a cut file and usage errors.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "jobs/model/JobPassword.h"
#include "jobs/model/Option.h"
#include "tests/e2e/EndToEndFixture.h"
#include "objectstore/tests/peer/StorePeer.h"
#include "tests/e2e/JobDocuments.h"
#include "tests/e2e/NotABackup.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The outcome of one run of arkwell. Code stays -1 when the shell could not be started or the
// program did not exit normally. Out holds standard output unless it was redirected, and Err holds
// what the program wrote to standard error.
struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
};

// Wraps Text in single quotes for the shell. Each quote inside closes the quoted part, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s' and no argument can split or expand.
std::string Quoted(const std::string& Text) {
  std::string out = "'";
  for (const char c : Text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string FileText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds the command-line program to the end-to-end server. Backups come from the real agent through
// the procedure, and each run goes through the shell so that its exit code, output and error text
// can be checked apart.
class CliEndToEnd : public EndToEndFixture {
 protected:
  // Runs arkwell with Arguments, no terminal on any stream; standard output into Out
  // unless Redirect names a file for it.
  TRun Arkwell(const std::vector<std::string>& Arguments, const std::string& Redirect = "") {
    // Standard error goes to a file rather than the pipe, so the two streams stay apart. Each run
    // truncates the same file, so Err only holds the latest run's text.
    const std::string errors = Folder("cli-stderr");
    std::string command = Quoted(ARKWELL_CLI_PROGRAM);
    for (const std::string& argument : Arguments) command += " " + Quoted(argument);
    // Standard input comes from /dev/null, so the program never reads the test's own input.
    command += " </dev/null 2>" + Quoted(errors);
    // With a redirect, standard output goes to the file and the pipe carries nothing, so Out stays
    // empty.
    if (!Redirect.empty()) command += " >" + Quoted(Redirect);
    TRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Output is read to end of file before pclose, so a large output cannot fill the pipe and
    // stall the child.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.Out.append(buffer, n);
    const int status = ::pclose(pipe);
    // A run ended by a signal counts as -1, the same as a run that never started.
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = FileText(errors);
    return run;
  }

  // A non-zero exit fails the test, but parsing still happens. With exceptions off, text that is
  // not JSON gives nlohmann's discarded value instead of throwing.
  json Json(const TRun& Run) {
    EXPECT_EQ(Run.Code, 0) << Run.Err;
    return json::parse(Run.Out, nullptr, false);
  }

  // Makes a full backup of the sample database through the procedure into the backups folder and
  // returns its path, Name plus ".akb". An empty Encryption makes a plain backup.
  std::string Backup(const std::string& Name, const TEncryption& Encryption = {}) {
    const TCallResult backup =
        Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("backups"), Name, Encryption)));
    EXPECT_EQ(backup.Code, "0") << backup.Joined(1);
    return Folder("backups") + "/" + Name + ".akb";
  }

  // Writes Password and a newline to a file named after the password, then sets Mode. The default,
  // owner read and write only, is taken without a warning in the permission test. Two calls with
  // the same password share one file.
  std::string PasswordFile(const std::string& Password, fs::perms Mode = fs::perms::owner_read | fs::perms::owner_write) {
    const std::string path = Folder("password-" + Password);
    std::ofstream(path) << Password << "\n";
    fs::permissions(path, Mode);
    return path;
  }

  // The logical names the server reads from the native file, after restoring it as Database.
  std::set<std::string> RestoreFromDisk(const std::string& Native, const std::string& Database) {
    // Asks the server for the native file's file list and takes the text before the first '|' of
    // each row as the logical name. It builds one MOVE per name so the restored files land in the
    // test folder under the new database's name.
    std::set<std::string> logical;
    std::string moves;
    EXPECT_TRUE(Server().Client().Execute("RESTORE FILELISTONLY FROM DISK = " + SqlLiteral(Native))) << Server().Error();
    for (const std::string& row : Server().Client().Rows()) {
      const std::string name = row.substr(0, row.find('|'));
      logical.insert(name);
      moves += ", MOVE " + SqlLiteral(name) + " TO " + SqlLiteral(Folder(Database + "_" + name + ".db"));
    }
    // The restored database must hold exactly the sample's rows, which shows the conversion lost
    // nothing.
    EXPECT_TRUE(Server().Sql("RESTORE DATABASE [" + Database + "] FROM DISK = " + SqlLiteral(Native) +
                             " WITH RECOVERY" + moves))
        << Server().Error();
    EXPECT_EQ(Server().Items(Database), Server().Items(kSampleDatabase));
    return logical;
  }
};

// One backup is read four ways. header and list describe it, verify checks it, and cat and convert
// must give byte-identical native files that the server itself restores.
TEST_F(CliEndToEnd, APlainBackupIsDescribedListedVerifiedAndConvertedToAFileTheServerRestores) {
  const std::string akb = Backup("plain");

  const json header = Json(Arkwell({"header", "--json", akb}));
  EXPECT_EQ(header["database"], kSampleDatabase);
  EXPECT_EQ(header["backup_type"], "full");
  EXPECT_EQ(header["password_needed"], false);
  // The file_size in the header matches the size on disk, compared as a 64-bit number.
  EXPECT_EQ(header["file_size"], static_cast<std::int64_t>(fs::file_size(akb)));
  EXPECT_GT(header["database_size"].get<std::int64_t>(), 0);
  EXPECT_NE(header["last_lsn"], "0");
  EXPECT_FALSE(header["start_date"].get<std::string>().empty());
  // Without --json, the header prints "key: value" lines.
  const TRun plainHeader = Arkwell({"header", akb});
  EXPECT_NE(plainHeader.Out.find(std::string("database: ") + kSampleDatabase + "\n"), std::string::npos)
      << plainHeader.Out;

  const json files = Json(Arkwell({"list", "--json", akb}));
  ASSERT_TRUE(files.is_array());
  std::set<std::string> listed, types;
  for (const json& file : files) {
    listed.insert(file["logical_name"].get<std::string>());
    types.insert(file["type"].get<std::string>());
  }
  // The sample has one data file and one log file, so both types appear.
  EXPECT_EQ(types, (std::set<std::string>{"data", "log"}));

  const TRun verify = Arkwell({"verify", akb});
  EXPECT_EQ(verify.Code, 0) << verify.Err;
  EXPECT_EQ(verify.Out, akb + ": OK\n");

  // cat writes the native stream to standard output. The redirect stores it in a file so it can be
  // compared with what convert writes.
  const std::string catted = Folder("catted.bak");
  EXPECT_EQ(Arkwell({"cat", akb}, catted).Code, 0);
  const std::string native = Folder("plain.bak");
  const json converted = Json(Arkwell({"convert", akb, "--to", "native", native, "--json"}));
  EXPECT_EQ(converted["output"], native);
  EXPECT_EQ(FileText(catted), FileText(native));
  const json verified = Json(Arkwell({"verify", "--json", akb}));
  // The verified data size is the size of the native stream that the file holds.
  EXPECT_EQ(verified.at(0)["data_size"], static_cast<std::int64_t>(fs::file_size(native)));
  // The logical names the server reads from the converted file match those that list reported.
  EXPECT_EQ(RestoreFromDisk(native, "SampleFromCli"), listed);

  // A second convert onto an existing file fails with code 1 and names that file, unless
  // --overwrite is given.
  const TRun again = Arkwell({"convert", akb, "--to", "native", native});
  EXPECT_EQ(again.Code, 1);
  EXPECT_NE(again.Err.find(native), std::string::npos) << again.Err;
  EXPECT_EQ(Arkwell({"convert", akb, "--to", "native", native, "--overwrite"}).Code, 0);
}

// The password is sealed to the agent's public key from GetOptions. The program must still open
// the file only from a password file that holds the plain password.
TEST_F(CliEndToEnd, AnEncryptedBackupOpensWithItsPasswordFileOnly) {
  const TCallResult options = Call("GetOptions");
  ASSERT_EQ(options.Code, "0") << options.Error;
  jobs::TOption agentOptions;
  agentOptions.LoadFromPayload(options.Text);
  const std::string akb = Backup("sealed", {1, jobs::ProtectJobPassword(agentOptions.FAgentPublicKey, "Secret#1")});

  // Without a password, even the header cannot be read: the run exits with 1 and the cause in
  // standard error.
  const TRun none = Arkwell({"header", akb});
  EXPECT_EQ(none.Code, 1);
  EXPECT_NE(none.Err.find(akb + ": the file is encrypted"), std::string::npos) << none.Err;
  const TRun wrong = Arkwell({"verify", "--password-file", PasswordFile("wrong"), akb});
  EXPECT_EQ(wrong.Code, 1);
  EXPECT_NE(wrong.Err.find(akb + ": the password does not open this file"), std::string::npos) << wrong.Err;
  // A convert that fails on the password leaves no output file behind.
  EXPECT_EQ(Arkwell({"convert", "--password-file", PasswordFile("wrong"), akb, "--to", "native", Folder("no.bak")}).Code,
            1);
  EXPECT_FALSE(fs::exists(Folder("no.bak")));

  const std::string right = PasswordFile("Secret#1");
  const json header = Json(Arkwell({"header", "--json", "--password-file", right, akb}));
  EXPECT_EQ(header["password_needed"], true);
  // key_type reports the first field of the encryption given to the backup, which is 1 here.
  EXPECT_EQ(header["key_type"], 1);
  const json verified = Json(Arkwell({"verify", "--json", "--password-file", right, akb}));
  ASSERT_EQ(verified.size(), 1u);
  EXPECT_EQ(verified[0]["ok"], true);
  const std::string native = Folder("sealed.bak");
  EXPECT_EQ(Arkwell({"convert", "--password-file", right, akb, "--to", "native", native}).Code, 0);
  RestoreFromDisk(native, "SealedFromCli");
}

TEST_F(CliEndToEnd, MissingAndCutFilesFailWithTheirCauseAndUsageErrorsExitWithTwo) {
  const std::string akb = Backup("whole");
  const std::string missing = Folder("missing.akb");
  const TRun gone = Arkwell({"header", missing});
  EXPECT_EQ(gone.Code, 1);
  EXPECT_EQ(gone.Err, "arkwell: " + missing + ": no such file\n");

  // The cut copy lacks its last 100 bytes. verify on both files reports each one separately: the
  // whole file is ok, and the cut one fails with its name. The exit code is 1 when any file fails.
  const std::string cut = Folder("cut.akb");
  fs::copy_file(akb, cut);
  fs::resize_file(cut, fs::file_size(akb) - 100);
  const json verified = json::parse(Arkwell({"verify", "--json", akb, cut}).Out, nullptr, false);
  ASSERT_EQ(verified.size(), 2u);
  EXPECT_EQ(verified[0]["ok"], true);
  EXPECT_EQ(verified[1]["ok"], false);
  EXPECT_NE(verified[1]["error"].get<std::string>().find("cut.akb"), std::string::npos) << verified[1]["error"];
  EXPECT_EQ(Arkwell({"verify", akb, cut}).Code, 1);

  const struct {
    std::vector<std::string> Arguments;
    int Code;
  } usage[] = {
      {{}, 2},
      {{"backupall"}, 2},
      {{"header"}, 2},
      {{"convert", akb, Folder("x.bak"), "--to", "mtf"}, 2},
      {{"convert", akb}, 2},
      {{"help", "nothing"}, 2},
      {{"help"}, 0},
      {{"verify", "--help"}, 0},
  };
  // Exit 2 marks a usage error, and its message points to "arkwell help". Asking for help,
  // generally or for a command, exits with 0.
  for (const auto& [arguments, code] : usage) {
    const TRun run = Arkwell(arguments);
    EXPECT_EQ(run.Code, code) << (arguments.empty() ? "" : arguments.front()) << ": " << run.Err;
    if (code == 2) {
      EXPECT_NE(run.Err.find("arkwell help"), std::string::npos) << run.Err;
    }
  }
  // The general help names each reading command, and the help of convert names its password
  // option.
  const TRun help = Arkwell({"help"});
  for (const char* command : {"header", "list", "verify", "cat", "convert"})
    EXPECT_NE(help.Out.find(command), std::string::npos) << help.Out;
  EXPECT_NE(Arkwell({"help", "convert"}).Out.find("--password-file"), std::string::npos);
}

// A word that is no command names itself and the nearest command; a bad count or time names
// its own option; every one exits with 2 before anything is done.
TEST_F(CliEndToEnd, UsageErrorsNameTheWordOrOptionAtFault) {
  const struct {
    std::vector<std::string> Arguments;
    std::string Said;
  } cases[] = {
      {{"histroy", "db1"}, "arkwell: unknown command: histroy; did you mean history?\n"},
      {{"jobs", "lst", "db1"}, "arkwell: unknown command: jobs lst; did you mean jobs list?\n"},
      {{"servers", "instal", "db1"}, "arkwell: unknown command: servers instal; did you mean servers install?\n"},
      {{"frobnicate"}, "arkwell: unknown command: frobnicate\n"},
      {{"help", "histroy"}, "arkwell: unknown command: histroy; did you mean history?\n"},
      {{"jobs"}, "arkwell: name a command: jobs list, jobs show, jobs start, jobs stop, jobs delete\n"},
      {{"history", "db1", "--limit", "0"}, "arkwell: --limit: takes a whole number of 1 or more\n"},
      {{"history", "db1", "--limit", "many"}, "arkwell: --limit: takes a whole number of 1 or more\n"},
      {{"history", "db1", "--since", "junk"}, "arkwell: --since takes a local time as YYYY-MM-DD or YYYY-MM-DD HH:MM:SS\n"},
  };
  // Only the first line of standard error is compared, so more text may follow the expected
  // message.
  for (const auto& c : cases) {
    const TRun run = Arkwell(c.Arguments);
    EXPECT_EQ(run.Code, 2) << c.Arguments[0];
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n') + 1), c.Said) << run.Err;
  }
}

// 200,000 stored chunks of a byte each that are no backup: every reader refuses them, and
// cat and convert write nothing.
TEST_F(CliEndToEnd, DataThatIsNoBackupIsRefusedByEveryReader) {
  // Each reader must fail with code 1 and the same cause in standard error.
  const std::string crafted = Folder("crafted.akb");
  WriteNotABackup(crafted, kSampleDatabase, 200000);
  const std::string native = Folder("crafted.bak"), catted = Folder("crafted-cat.bak");
  const std::vector<std::string> commands[] = {
      {"header", crafted}, {"list", crafted}, {"verify", crafted}, {"cat", crafted},
      {"convert", crafted, "--to", "native", native}};
  for (const auto& arguments : commands) {
    // Only cat gets a redirect, so the shell creates its output file before the program runs. An
    // empty file then shows that cat wrote nothing.
    const TRun run = Arkwell(arguments, arguments[0] == "cat" ? catted : "");
    EXPECT_EQ(run.Code, 1) << arguments[0] << ": " << run.Err;
    EXPECT_NE(run.Err.find(crafted + ": the backup data does not start with a backup set header"), std::string::npos)
        << arguments[0] << ": " << run.Err;
  }
  EXPECT_EQ(FileText(catted), "");
  // convert must not even create its output file.
  EXPECT_FALSE(fs::exists(native));
}

// A password or secret file is the owner's alone: one that others may change (through a
// link too) is refused, one that others may read is taken with a warning.
TEST_F(CliEndToEnd, APasswordFileOthersMayChangeIsRefusedAndOneOthersMayReadIsWarnedOf) {
  const std::string akb = Backup("plain");
  using fs::perms;
  // This is the mode that gives no warning. The other cases each add one group or others bit to
  // it.
  const perms own = perms::owner_read | perms::owner_write;
  const std::string loose = PasswordFile("loose", perms::all);
  const std::string linkToLoose = Folder("link-to-loose"), linkToPrivate = Folder("link-to-private");
  // A link is judged by the file it points to: the link to the loose file is refused, and the link
  // to the private file is taken.
  fs::create_symlink(loose, linkToLoose);
  fs::create_symlink(PasswordFile("private"), linkToPrivate);
  const struct {
    std::string File;
    bool Taken;
    const char* Said;  // in standard error; empty: nothing at all
  } cases[] = {
      {PasswordFile("own"), true, ""},
      {linkToPrivate, true, ""},
      {PasswordFile("group-read", own | perms::group_read), true, "may read this file (mode 0640)"},
      {PasswordFile("world-read", own | perms::others_read), true, "may read this file (mode 0604)"},
      {PasswordFile("group-write", own | perms::group_write), false, "may change this file"},
      {PasswordFile("world-write", own | perms::others_write), false, "may change this file"},
      {loose, false, "may change this file"},
      {linkToLoose, false, "may change this file"},
  };
  for (const auto& c : cases) {
    const TRun run = Arkwell({"header", "--password-file", c.File, akb});
    EXPECT_EQ(run.Code, c.Taken ? 0 : 1) << c.File << ": " << run.Err;
    // An empty Said means standard error must stay empty. Otherwise the message starts with
    // "arkwell: ", then "warning: " when the file is still taken, then the file's path as given.
    if (*c.Said == '\0') {
      EXPECT_EQ(run.Err, "") << c.File;
    } else {
      EXPECT_NE(run.Err.find("arkwell: " + (c.Taken ? std::string("warning: ") : std::string()) + c.File + ": "),
                std::string::npos)
          << run.Err;
      EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
    }
  }
  // Only root can hand the file to another account, so elsewhere this case is skipped.
  if (::geteuid() == 0) {  // a file of another account: that account may change it
    const std::string theirs = PasswordFile("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const TRun run = Arkwell({"header", "--password-file", theirs, akb});
    EXPECT_EQ(run.Code, 1) << run.Err;
    EXPECT_NE(run.Err.find("another account's"), std::string::npos) << run.Err;
  }
  // The store's secret is judged before any store is asked.
  const TRun secret = Arkwell({"header", "--s3-endpoint", "http://127.0.0.1:9", "--s3-access-key", "k",
                               "--s3-secret-file", loose, "s3://arkwell/plain.akb"});
  // The refusal names the secret file and says that others may change it.
  EXPECT_EQ(secret.Code, 1) << secret.Err;
  EXPECT_NE(secret.Err.find(loose + ": accounts other than its owner may change"), std::string::npos) << secret.Err;
}

// A backup served by a store on loopback as s3://arkwell/backups/plain.akb: described,
// verified and converted like the local file, the store reached with the keys from the
// environment and a secret file, ranges read as asked.
TEST_F(CliEndToEnd, AnObjectInAStoreIsReadLikeALocalFile) {
  const std::string akb = Backup("plain");
  const std::string bytes = FileText(akb);
  // The flag is atomic because the store's handler may run off the test's thread. It starts true,
  // and any request whose head lacks the credential of access key "cli-access" clears it.
  std::atomic<bool> signedWithKey{true};
  objectstore::testing::StorePeer store([&](const objectstore::testing::PeerRequest& Request) {
    if (Request.head.find("credential=cli-access/") == std::string::npos) signedWithKey = false;
    // Any path other than the backup's gets 404. The backup's own path gets its bytes, served
    // through ObjectAnswer for the request as asked.
    if (Request.target.rfind("/arkwell/backups/plain.akb", 0) != 0) return objectstore::testing::PeerAnswer{404};
    return objectstore::testing::ObjectAnswer(Request, bytes);
  });
  const std::string url = "s3://arkwell/backups/plain.akb";
  const std::string secret = PasswordFile("cli-secret");

  // Before the environment is set, the program has no endpoint and says so.
  const TRun noStore = Arkwell({"header", url});
  EXPECT_EQ(noStore.Code, 1);
  EXPECT_NE(noStore.Err.find("needs the store's endpoint"), std::string::npos) << noStore.Err;

  ::setenv("ARKWELL_S3_ENDPOINT", store.Url().c_str(), 1);
  ::setenv("ARKWELL_S3_ACCESS_KEY", "cli-access", 1);
  // With the endpoint and access key taken from the environment, the secret must still come from
  // --s3-secret-file.
  const TRun noSecret = Arkwell({"header", url});
  EXPECT_EQ(noSecret.Code, 1);
  EXPECT_NE(noSecret.Err.find("--s3-secret-file"), std::string::npos) << noSecret.Err;

  const json header = Json(Arkwell({"header", "--json", "--s3-secret-file", secret, url}));
  EXPECT_EQ(header["database"], kSampleDatabase);
  EXPECT_EQ(header["file_size"], static_cast<std::int64_t>(bytes.size()));
  const json verified = Json(Arkwell({"verify", "--json", "--s3-secret-file", secret, url}));
  EXPECT_EQ(verified[0]["ok"], true) << verified.dump();
  const std::string native = Folder("from-store.bak");
  Json(Arkwell({"convert", "--json", "--s3-secret-file", secret, url, "--to", "native", native}));
  const std::string local = Folder("from-file.bak");
  Json(Arkwell({"convert", "--json", akb, "--to", "native", local}));
  // The object read from the store converts to the same bytes as the local file.
  EXPECT_EQ(FileText(native), FileText(local));
  // A missing object fails with code 1, and its URL is in the message.
  const TRun missing = Arkwell({"header", "--s3-secret-file", secret, "s3://arkwell/backups/none.akb"});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_NE(missing.Err.find("s3://arkwell/backups/none.akb: "), std::string::npos) << missing.Err;
  ::unsetenv("ARKWELL_S3_ENDPOINT");
  ::unsetenv("ARKWELL_S3_ACCESS_KEY");
  // This is checked once at the end, since the flag stays false once any request has cleared it.
  EXPECT_TRUE(signedWithKey) << "every request is signed with the access key given";
}

}  // namespace
}  // namespace e2e

