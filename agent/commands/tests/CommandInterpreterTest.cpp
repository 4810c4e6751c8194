// The command interpreter over real folders, a real key store and real SQLite files, with
// the replies captured where the pipe would carry them and a fake job engine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/tests/AgentTestFolders.h"
#include "agent/tests/FakeJobEngine.h"
#include "agent/host/AgentOptions.h"
#include "agent/commands/CommandInterpreter.h"
#include "agent/Messages.h"
#include "agent/reply/TableReply.h"
#include "jobs/model/HexPayload.h"
#include "jobs/model/JobPassword.h"
#include "jobs/util/SystemHelpers.h"
#include "jobs/util/tests/SmtpPeer.h"
#include "platform/DataProtection.h"

using namespace agent;
namespace fs = std::filesystem;

namespace {

// Default sender of Call. In OnlyCommandsWithAReplyPipeOfTheProcedureAreCarriedOut it is the only
// sender shape that gets an answer: "CL" followed by a braced GUID. A bare "CL", a non-GUID in
// braces, a path or an empty sender get no reply.
constexpr const char* kCaller = "CL{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// One call of the reply channel. Peer is the FSender of the request being answered, so a test can
// tell whose reply it is when two callers are involved. In these tests Code is 0 on success and -1
// or an engine code on failure.
struct TCapturedReply {
  std::string Peer;
  pipes::TMessageKind Kind;
  int Code;
  std::string Text;
};

// Members are built in declaration order, so server_, channel_ and events_ exist before context_
// binds them, and context_ exists before interpreter_. Destruction runs in reverse, so the
// interpreter goes first.
class Interpreter : public ::testing::Test {
 protected:
  Interpreter() {
    // Loads the options of instance "TEST" into the server before any command runs. StoredOptions
    // reads the same instance and folder, so it sees exactly what SetOptions persisted.
    SetInstance(server_->FOptions, "TEST");
    LoadFromRegistry(server_->FOptions, folders_.Machine());
  }
  ~Interpreter() override {
    std::lock_guard<std::mutex> guard(server_->DataLock());
    // Taken under DataLock(), so the list is not cleared while the fixture's own lock rules say
    // another user may hold it.
    server_->FOperations->Clear();  // the jobs end before the context goes
  }

  // Runs one command from the caller; the replies it caused.
  std::vector<TCapturedReply> Call(const std::string& Command, const std::string& Sender = kCaller,
                                   pipes::TMessageKind Kind = pipes::mkCommand) {
    // Builds a request the way the pipe delivers it. Only mkCommand text is split into verb and
    // parameters by ParseCommand. Other kinds carry the raw text in FData, which
    // OnlyCommandsWithAReplyPipe... uses to show such messages are ignored.
    pipes::TDataInfo request;
    request.FSender = Sender;
    request.FPeer = {::getpid(), ::geteuid(), ::getegid(), {}};  // this process: the agent's own account
    request.FKind = Kind;
    if (Kind == pipes::mkCommand) request.ParseCommand(Command); else request.FData = Command;
    // The count taken before execution lets the slice below return only this command's replies.
    // Example: with 3 earlier replies and 1 new one, the result is the element at index 3.
    const size_t before = Replies().size();
    interpreter_.ExecuteCommand(request);
    // Verbs run on a worker, such as the file readers, reply only after this wait. Backup and
    // Restore jobs still answer later: JobsAnswerWhenTheyEnd... gets an empty result from Call.
    interpreter_.WaitForLongCommands();
    // Every request must be marked done, including refused and unanswered ones.
    EXPECT_TRUE(request.FDone);
    const auto all = Replies();
    // The signed cast is needed because vector iterators advance by a signed difference.
    return {all.begin() + static_cast<long>(before), all.end()};
  }
  // The one reply of a command.
  TCapturedReply Answer(const std::string& Command) {
    // Any count other than one fails the test. With no reply a default-built TCapturedReply is
    // returned, so the caller's field checks fail instead of reading front() of an empty vector.
    const auto replies = Call(Command);
    EXPECT_EQ(replies.size(), 1u) << Command;
    return replies.empty() ? TCapturedReply{} : replies.front();
  }
  std::vector<TCapturedReply> Replies() {
    // Returns a copy taken under the lock, because the channel may append from a worker thread
    // while the test reads.
    std::lock_guard<std::mutex> guard(mutex_);
    return replies_;
  }
  // A parameter as the agent receives it: escaped for the verb parser, with the quote
  // doubling of the T-SQL literal already undone by the server.
  static std::string Quoted(const std::string& Value) {
    // '#' becomes "##", '"' becomes '#"', and every other character stays. Example: the value a"b#
    // becomes "a#"b##", quotes included.
    std::string text = "\"";
    for (const char c : Value) text += c == '#' ? "##" : c == '"' ? "#\"" : std::string(1, c);
    return text + "\"";
  }
  jobs::TOption OptionsFromReply(const TCapturedReply& Reply) {
    jobs::TOption options;
    // A GetOptions reply is a text payload, not an XML table, so it is read with LoadFromPayload.
    options.LoadFromPayload(Reply.Text);
    return options;
  }
  // Reads the persisted options afresh, independent of server_->FOptions. Tests compare both to
  // see that a refused SetOptions changed neither the stored nor the in-memory copy.
  jobs::TOption StoredOptions() {
    jobs::TOption options;
    SetInstance(options, "TEST");
    LoadFromRegistry(options, folders_.Machine());
    return options;
  }
  std::string OptionsCommand(const jobs::TOption& Options) { return "SetOptions " + Quoted(Options.SaveToPayload()); }

  AgentTestFolders folders_;
  std::unique_ptr<jobs::TServerInfo> server_ = std::make_unique<jobs::TServerInfo>();
  std::mutex mutex_;
  std::vector<TCapturedReply> replies_;
  // Records every reply and reports delivery as successful by returning true. Nothing is sent
  // anywhere.
  TReplyChannel channel_{[this](const pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code,
                                 const std::string& Text) {
    std::lock_guard<std::mutex> guard(mutex_);
    replies_.push_back({Request.FSender, Kind, Code, Text});
    return true;
  }};
  // The sink records entries, but no test here reads it back.
  platform::EventLog events_{"ArkwellServiceTEST", std::make_shared<platform::RecordingEventSink>()};
  TJobContext context_{*server_, channel_, events_};
  FakeJobEngine engine_;
  TCommandInterpreter interpreter_{context_, engine_, folders_.Machine()};
};

}  // namespace

TEST_F(Interpreter, SimpleVerbsAndUnknownOnes) {
  const struct {
    std::string command;
    pipes::TMessageKind kind;
    int code;
    std::string text;
  } cases[] = {
      {"GetVersion", pipes::mkText, 0, jobs::GetProgramVersion(true)},
      {"getversion \"x\"", pipes::mkText, 0, jobs::GetProgramVersion(true)},
      {"Shutdown", pipes::mkText, -1, msg::kInvalidCommand},
      {"MakeDir", pipes::mkText, -1, msg::kInvalidCommand},  // the verb's parameter rule fails
      {"", pipes::mkText, -1, msg::kInvalidCommand},
  };
  for (const auto& c : cases) {
    // Each case must give exactly one reply, addressed back to kCaller.
    const TCapturedReply reply = Answer(c.command);
    EXPECT_EQ(reply.Peer, kCaller);
    EXPECT_EQ(reply.Kind, c.kind) << c.command;
    EXPECT_EQ(reply.Code, c.code) << c.command;
    EXPECT_EQ(reply.Text, c.text) << c.command;
  }
}

// Neither a foreign sender nor a non-command kind may act. The folder must still be missing after
// all seven refused calls. The final proper call shows the command itself works.
TEST_F(Interpreter, OnlyCommandsWithAReplyPipeOfTheProcedureAreCarriedOut) {
  const std::string folder = folders_ / "made";
  const std::string command = "MakeDir " + Quoted(folder);
  // None of these senders has the "CL{GUID}" shape, and each gets neither a reply nor a created
  // folder.
  for (const std::string sender : {"arkwell\\Hx4nLw8Jv2_TEST", "CL", "CL{not-a-guid}", "../../tmp/x", ""})
    EXPECT_TRUE(Call(command, sender).empty()) << sender;
  // The same text sent as mkText or mkXml is not parsed as a command, so nothing is done.
  EXPECT_TRUE(Call(command, kCaller, pipes::mkText).empty());
  EXPECT_TRUE(Call(command, kCaller, pipes::mkXml).empty());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(Answer(command).Code, 0);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(Interpreter, TestDirChecksTheFolderAndWritesOnlyAFileOfItsOwn) {
  const std::string folder = folders_ / "target";
  fs::create_directory(folder);
  // A user's file is already in the target folder. The checks after both TestDir calls show it is
  // the only entry left and its content is unchanged.
  std::ofstream(folder + "/test.file") << "a user's file";

  // Both values of the second parameter succeed with code 0 and empty text on a writable folder.
  TCapturedReply reply = Answer("TestDir " + Quoted(folder) + ", \"0\"");
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Text, "");
  reply = Answer("TestDir " + Quoted(folder) + ", \"1\"");
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Text, "");
  std::vector<std::string> left;
  // Lists the folder afterwards. Anything TestDir created and left behind would show up here.
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"test.file"});
  std::ifstream in(folder + "/test.file");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "a user's file");

  // A missing path and a regular file give the same kFolderNotExists answer.
  reply = Answer("TestDir " + Quoted(folders_ / "missing") + ", \"1\"");
  EXPECT_EQ(reply.Code, -1);
  EXPECT_EQ(reply.Text, msg::kFolderNotExists);
  reply = Answer("TestDir " + Quoted(folder + "/test.file") + ", \"0\"");  // a file is no folder
  EXPECT_EQ(reply.Text, msg::kFolderNotExists);
  // No process, root included, creates files in /proc.
  reply = Answer("TestDir \"/proc\", \"1\"");
  EXPECT_EQ(reply.Code, -1);
  EXPECT_EQ(reply.Text, msg::kNoRightsToCreate);
}

TEST_F(Interpreter, MakeDirCreatesOneLevel) {
  const std::string folder = folders_ / "one";
  // One new level under an existing folder succeeds with kFolderCreated.
  TCapturedReply reply = Answer("MakeDir " + Quoted(folder));
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Text, msg::kFolderCreated);
  EXPECT_TRUE(fs::is_directory(folder));
  // A missing parent and an already existing folder are both refused with some message. The check
  // below shows no parent was made on the way.
  for (const std::string& refused : {folders_ / "no/parent", folder}) {
    reply = Answer("MakeDir " + Quoted(refused));
    EXPECT_EQ(reply.Code, -1) << refused;
    EXPECT_FALSE(reply.Text.empty());
  }
  EXPECT_FALSE(fs::exists(folders_ / "no"));
  // Nothing is made outside the folder the path names, nor relative to the agent's own.
  for (const std::string& outside : {folder + "/../escaped", folder + "/./inner", folder + "/..", std::string("relative")}) {
    reply = Answer("MakeDir " + Quoted(outside));
    EXPECT_EQ(reply.Code, -1) << outside;
    EXPECT_EQ(reply.Text, msg::kFolderPathRefused) << outside;
  }
  EXPECT_FALSE(fs::exists(folders_ / "escaped"));
  EXPECT_FALSE(fs::exists(folders_ / "one/inner"));
  EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(Interpreter, GetDirAnswersFolderListingsAndDrives) {
  fs::create_directories(folders_ / "list/sub");
  // Gives the listing two entries: the subfolder "sub" and the file a.akb.
  std::ofstream(folders_ / "list/a.akb") << "x";
  TCapturedReply reply = Answer("GetDir " + Quoted(folders_ / "list"));
  EXPECT_EQ(reply.Kind, pipes::mkXml);
  TReplyTable table = ReadTableReply(reply.Text);
  EXPECT_EQ(table.RootName, "FileList");
  EXPECT_EQ(table.Records.size(), 2u);
  // With an empty filter and "0" as the third parameter, only one of the two entries is listed.
  reply = Answer("GetDir " + Quoted(folders_ / "list") + ", \"\", \"0\"");
  EXPECT_EQ(ReadTableReply(reply.Text).Records.size(), 1u);
  // Without a folder the reply is the mount list, with "/" as its first record.
  reply = Answer("GetDir");
  table = ReadTableReply(reply.Text);
  EXPECT_EQ(table.RootName, "DriveList");
  ASSERT_FALSE(table.Records.empty());
  EXPECT_EQ(std::get<std::string>(table.Records[0][0]), "/");
}

TEST_F(Interpreter, OptionsRoundTripAsTextReplies) {
  TCapturedReply reply = Answer("GetOptions");
  // The reply has kind mkText although its payload decodes to XML, so a reader must not treat it
  // as a table.
  EXPECT_EQ(reply.Kind, pipes::mkText);  // a payload, although it holds XML
  EXPECT_EQ(reply.Code, 0);
  jobs::TOption options = OptionsFromReply(reply);
  EXPECT_EQ(options.LogFolder, DefaultLogFolder("TEST"));
  // The public key is sent out with the options so the console can seal secrets for this agent
  // (see TheSecretKeyComesInOnlySealed...).
  EXPECT_EQ(options.FAgentPublicKey, platform::AgentPublicKeyText());

  options.BackupFolder = "/srv/backup";
  options.SMTPServer = "mail.example.com";
  options.SMTPPort = 587;
  reply = Answer(OptionsCommand(options));
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Text, msg::kOptionsSaved);
  // SetOptions updates both the running server options and the stored ones, checked separately.
  EXPECT_EQ(server_->FOptions.BackupFolder, "/srv/backup");
  EXPECT_EQ(StoredOptions().SMTPPort, 587);
  const jobs::TOption again = OptionsFromReply(Answer("GetOptions"));
  EXPECT_EQ(again.BackupFolder, "/srv/backup");
  EXPECT_EQ(again.SMTPServer, "mail.example.com");
}

TEST_F(Interpreter, OptionsNotReadWholeChangeNothing) {
  jobs::TOption options = OptionsFromReply(Answer("GetOptions"));
  options.BackupFolder = "/srv/first";
  ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);

  const std::string payload = options.SaveToPayload();
  // The three bad inputs are text that is not hex, the first half of a valid payload, and a
  // well-formed compressed payload whose document has no option content. Each is refused with -1
  // and a message, and BackupFolder stays "/srv/first" in memory and in storage.
  for (const std::string& bad : {std::string("XYZ"), payload.substr(0, payload.size() / 2),
                                 jobs::StringToCompressedHex("<Options><Nothing/></Options>")}) {
    const TCapturedReply reply = Answer("SetOptions " + Quoted(bad));
    EXPECT_EQ(reply.Code, -1);
    EXPECT_FALSE(reply.Text.empty());
  }
  EXPECT_EQ(server_->FOptions.BackupFolder, "/srv/first");
  EXPECT_EQ(StoredOptions().BackupFolder, "/srv/first");
}

TEST_F(Interpreter, TheStoredMailPasswordNeverLeavesTheAgent) {
  jobs::TOption options = OptionsFromReply(Answer("GetOptions"));
  EXPECT_EQ(options.SMTPPassword, "");  // none stored: nothing to hide
  options.SMTPPassword = "s3cret-pw";
  ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);

  const TCapturedReply reply = Answer("GetOptions");
  // Decodes the whole reply so the raw document, not just the parsed field, can be searched for
  // the password.
  const std::string document = jobs::CompressedHexToString(reply.Text);
  EXPECT_EQ(OptionsFromReply(reply).SMTPPassword, msg::kStoredPasswordPlaceholder);
  // Searches for the clear password and for its first three characters with a zero byte after
  // each, the two-bytes-per-character form.
  for (const std::string& form : {std::string("s3cret-pw"), std::string("s\0003\000c", 5)})
    EXPECT_EQ(document.find(form), std::string::npos);

  // Sending the placeholder back keeps the stored password while other fields, here the sender,
  // still change.
  options = OptionsFromReply(reply);  // sent back unchanged: the password stays
  options.SMTPSender = "agent@example.com";
  ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);
  EXPECT_EQ(StoredOptions().SMTPPassword, "s3cret-pw");
  EXPECT_EQ(server_->FOptions.SMTPPassword, "s3cret-pw");
  EXPECT_EQ(StoredOptions().SMTPSender, "agent@example.com");

  // For the mail password an empty value clears it. For the S3 secret key below, an empty value
  // keeps the stored key.
  options.SMTPPassword = "";  // cleared on purpose
  ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);
  EXPECT_EQ(StoredOptions().SMTPPassword, "");
}

TEST_F(Interpreter, TheSecretKeyComesInOnlySealedAndNeverGoesOut) {
  jobs::TOption options = OptionsFromReply(Answer("GetOptions"));
  ASSERT_FALSE(options.FAgentPublicKey.empty());
  options.S3Endpoint = "http://127.0.0.1:7480";
  options.S3AccessKey = "AKIDEXAMPLE";
  // The whole SetOptions is refused, so the access key sent with it is not saved either.
  options.S3SecretKey = "plain-secret-key";  // a clear secret is refused, and nothing changes
  TCapturedReply reply = Answer(OptionsCommand(options));
  EXPECT_EQ(reply.Code, -1);
  EXPECT_EQ(reply.Text, msg::kSecretKeyNotSealed);
  EXPECT_EQ(StoredOptions().S3AccessKey, "");

  // Sealed with the agent's own public key from GetOptions. Storage and memory then hold the
  // unsealed value.
  options.S3SecretKey = jobs::ProtectJobPassword(options.FAgentPublicKey, "sealed-secret-key");
  ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);
  EXPECT_EQ(StoredOptions().S3SecretKey, "sealed-secret-key");
  EXPECT_EQ(server_->FOptions.S3SecretKey, "sealed-secret-key");

  reply = Answer("GetOptions");
  options = OptionsFromReply(reply);
  EXPECT_EQ(options.S3SecretKey, msg::kStoredSecretKeyPlaceholder);
  EXPECT_EQ(options.S3AccessKey, "AKIDEXAMPLE");
  // Looks for "sealed" in the two-bytes-per-character form, 11 bytes, inside the decoded reply.
  EXPECT_EQ(jobs::CompressedHexToString(reply.Text).find(std::string("s\0e\0a\0l\0e\0d", 11)), std::string::npos);

  for (const std::string& kept : {std::string(msg::kStoredSecretKeyPlaceholder), std::string()}) {
    options.S3SecretKey = kept;  // sent back as shown, or left empty: the stored key stays
    ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);
    EXPECT_EQ(StoredOptions().S3SecretKey, "sealed-secret-key");
  }
  // Clearing the access key also drops the stored secret, even though the placeholder is sent.
  options.S3AccessKey = "";  // no access key: no secret kept either
  ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);
  EXPECT_EQ(StoredOptions().S3SecretKey, "");
}

TEST_F(Interpreter, TestMailSendsThroughTheGivenServer) {
  SmtpPeer peer;
  const std::string port = std::to_string(peer.Port());
  // TestMail parameters in order: server, account, password, sender, recipient, port. A local
  // SmtpPeer receives the mail and records it.
  const TCapturedReply reply = Answer("TestMail \"127.0.0.1\", \"\", \"\", \"agent@example.com\", \"dba@example.com\", " +
                                      Quoted(port));
  EXPECT_EQ(reply.Code, 0);
  EXPECT_EQ(reply.Text, msg::kTestMailSent);
  EXPECT_NE(peer.Message().find("Subject: Arkwell Manager test mail"), std::string::npos);
  EXPECT_NE(peer.Message().find("Please disregard this email."), std::string::npos);
}

TEST_F(Interpreter, TestMailWithThePlaceholderUsesTheStoredPasswordOnlyForTheStoredServer) {
  SmtpPeer peer;
  jobs::TOption options = OptionsFromReply(Answer("GetOptions"));
  options.SMTPServer = "127.0.0.1";
  options.SMTPPort = peer.Port();
  options.SMTPAccount = "agent";
  options.SMTPPassword = "s3cret-pw";
  ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);
  const std::string tail = ", " + Quoted(msg::kStoredPasswordPlaceholder) +
                           ", \"agent@example.com\", \"dba@example.com\", " + Quoted(std::to_string(peer.Port()));

  // The placeholder stands for the stored password only. With any server other than the stored one
  // it is refused with kStoredPasswordElsewhere, before any mail is sent.
  TCapturedReply reply = Answer("TestMail \"mail.elsewhere.example\", \"agent\"" + tail);
  EXPECT_EQ(reply.Code, -1);
  EXPECT_EQ(reply.Text, msg::kStoredPasswordElsewhere);

  // Same server, account and port as stored. The placeholder is replaced by the stored password,
  // which the peer sees during authentication.
  reply = Answer("TestMail \"127.0.0.1\", \"agent\"" + tail);
  EXPECT_EQ(reply.Code, 0) << reply.Text;
  const auto commands = peer.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "czNjcmV0LXB3"), commands.end());  // base64 of the password
}

// The placeholder must not carry the stored password to a destination the caller names,
// neither through TestMail nor by first moving the stored mail settings with SetOptions.
TEST_F(Interpreter, TheStoredMailPasswordGoesToNoOtherServerPortOrAccount) {
  SmtpPeer stored, elsewhere;
  jobs::TOption options = OptionsFromReply(Answer("GetOptions"));
  options.SMTPServer = "127.0.0.1";
  options.SMTPPort = stored.Port();
  options.SMTPAccount = "agent";
  options.SMTPPassword = "s3cret-pw";
  ASSERT_EQ(Answer(OptionsCommand(options)).Code, 0);
  // A snapshot of the stored settings. Every refused move below must leave port, server and
  // account equal to it.
  const jobs::TOption kept = StoredOptions();

  // Same server and account as stored, but the port of the other peer. That alone makes the
  // placeholder refused.
  const std::string testMail = "TestMail \"127.0.0.1\", \"agent\", " + Quoted(msg::kStoredPasswordPlaceholder) +
                               ", \"agent@example.com\", \"dba@example.com\", " + Quoted(std::to_string(elsewhere.Port()));
  TCapturedReply reply = Answer(testMail);
  EXPECT_EQ(reply.Code, -1);
  EXPECT_EQ(reply.Text, msg::kStoredPasswordElsewhere);

  options = OptionsFromReply(Answer("GetOptions"));
  ASSERT_EQ(options.SMTPPassword, msg::kStoredPasswordPlaceholder);
  const struct {
    const char* Change;
    std::function<void(jobs::TOption&)> Apply;
  } moves[] = {
      {"port", [&](jobs::TOption& o) { o.SMTPPort = elsewhere.Port(); }},
      {"server", [](jobs::TOption& o) { o.SMTPServer = "localhost"; }},
      {"account", [](jobs::TOption& o) { o.SMTPAccount = "someone"; }},
  };
  for (const auto& move : moves) {
    jobs::TOption moved = options;
    move.Apply(moved);
    reply = Answer(OptionsCommand(moved));
    EXPECT_EQ(reply.Code, -1) << move.Change;
    EXPECT_EQ(reply.Text, msg::kStoredPasswordElsewhere) << move.Change;
    EXPECT_EQ(StoredOptions().SMTPPort, kept.SMTPPort) << move.Change;
    EXPECT_EQ(StoredOptions().SMTPServer, kept.SMTPServer) << move.Change;
    EXPECT_EQ(StoredOptions().SMTPAccount, kept.SMTPAccount) << move.Change;
    EXPECT_EQ(server_->FOptions.SMTPPort, kept.SMTPPort) << move.Change;
  }
  // After the refused moves, the stored port is still the first peer's, so the TestMail aimed at
  // the other port is still refused. The other peer never received a single SMTP command.
  EXPECT_EQ(Answer(testMail).Code, -1);
  EXPECT_TRUE(elsewhere.Commands().empty());

  // Moved with the password typed again, or with the placeholder and nothing moved: saved.
  jobs::TOption retyped = options;
  retyped.SMTPPort = elsewhere.Port();
  retyped.SMTPPassword = "other-pw";
  // A newly typed password may go with a new port, and replaces the stored one.
  ASSERT_EQ(Answer(OptionsCommand(retyped)).Code, 0);
  EXPECT_EQ(StoredOptions().SMTPPassword, "other-pw");
  // With the settings moved by that save, the placeholder now matches the stored server, port and
  // account, so saving other changes keeps "other-pw".
  retyped.SMTPPassword = msg::kStoredPasswordPlaceholder;
  retyped.SMTPSender = "agent@example.com";
  ASSERT_EQ(Answer(OptionsCommand(retyped)).Code, 0);
  EXPECT_EQ(StoredOptions().SMTPPassword, "other-pw");
}

TEST_F(Interpreter, TestMailFailuresAnswerMinusOne) {
  TCapturedReply reply = Answer("TestMail \"127.0.0.1\", \"\", \"\", \"a@b.cd\", \"c@d.ef\", \"25x\"");
  EXPECT_EQ(reply.Code, -1);
  // The answer is the message text followed by the offending port text.
  EXPECT_EQ(reply.Text, std::string(msg::kPortNotANumber) + "25x");
  int closedPort = 0;
  { SmtpPeer gone; closedPort = gone.Port(); }
  reply = Answer("TestMail \"127.0.0.1\", \"\", \"\", \"a@b.cd\", \"c@d.ef\", " + Quoted(std::to_string(closedPort)));
  EXPECT_EQ(reply.Code, -1);
  EXPECT_FALSE(reply.Text.empty());
}

TEST_F(Interpreter, TemplatesAreStoredListedAndDeleted) {
  const std::string id = "{11111111-2222-3333-4444-555555555555}";
  // Even before any template exists, GetTemplate answers a table, with no records.
  EXPECT_EQ(ReadTableReply(Answer("GetTemplate").Text).Records.size(), 0u);
  // A name holding single quotes is stored unchanged, because values are bound as parameters.
  // "0A0B" is the job payload, stored whole.
  TCapturedReply reply = Answer("AddTemplate " + Quoted(id) + ", " + Quoted("Nightly 'full'") + ", \"0A0B\"");
  EXPECT_EQ(reply.Text, msg::kTemplateCreated);
  TReplyTable table = ReadTableReply(Answer("GetTemplate").Text);
  ASSERT_EQ(table.Records.size(), 1u);
  // Without an id the columns are id and name. With an id, below, they are id and data.
  EXPECT_EQ(std::get<std::string>(table.Records[0][1]), "Nightly 'full'");
  table = ReadTableReply(Answer("GetTemplate " + Quoted(id)).Text);
  ASSERT_EQ(table.Records.size(), 1u);
  EXPECT_EQ(std::get<std::string>(table.Records[0][1]), "0A0B");
  EXPECT_EQ(Answer("DeleteTemplate " + Quoted(id)).Text, msg::kTemplateDeleted);
  EXPECT_EQ(ReadTableReply(Answer("GetTemplate").Text).Records.size(), 0u);
  // The data file sits in the default log folder of instance "TEST". Appending the file name
  // directly means that folder text ends with a separator.
  EXPECT_TRUE(fs::exists(DefaultLogFolder("TEST") + "Template.dat"));
}

TEST_F(Interpreter, HistoryCommandsAnswerTablesAndRefuseOtherConditions) {
  for (const char* verb : {"GetBackupLog", "GetRestoreLog"}) {
    TCapturedReply reply = Answer(verb);
    EXPECT_EQ(reply.Kind, pipes::mkXml);
    const TReplyTable table = ReadTableReply(reply.Text);
    EXPECT_EQ(table.RootName, "Table");
    EXPECT_FALSE(table.Fields.empty());
    EXPECT_TRUE(table.Records.empty());
    // The condition form "id>N" is accepted even in upper case, and only that form. Any other text
    // is answered as an invalid command.
    EXPECT_EQ(Answer(std::string(verb) + " \"ID>5\"").Code, 0);
    reply = Answer(std::string(verb) + " \"id>0 or 1=1\"");
    EXPECT_EQ(reply.Code, -1);
    EXPECT_EQ(reply.Text, msg::kInvalidCommand);
  }
}

TEST_F(Interpreter, FileReadersAnswerTheEngineReplyWithCodesThatFitTheField) {
  // The engine codes pass through differently: -1001 is answered as -1, while -3 from the header
  // reader is answered unchanged. The engine's text is passed on in both cases.
  engine_.FileListReply = TEngineReply{pipes::mkText, -1001, "VDS Create fails."};
  engine_.HeaderReply = TEngineReply{pipes::mkText, -3, "Wrong password."};
  TCapturedReply reply = Answer("RestoreFileList \"/srv/a.akb\", \"\"");
  EXPECT_EQ(reply.Code, -1);
  EXPECT_EQ(reply.Text, "VDS Create fails.");
  reply = Answer("RestoreHeader \"/srv/a.akb\"");
  EXPECT_EQ(reply.Code, -3);
  engine_.HeaderReply = TEngineReply{pipes::mkXml, 0, "<Table/>"};
  reply = Answer("RestoreHeader \"/srv/a.akb\"");
  EXPECT_EQ(reply.Kind, pipes::mkXml);
  EXPECT_EQ(reply.Code, 0);
}

TEST_F(Interpreter, AbortOfAFileReadersCallStopsItsReadingAndItsNameIsFreeOnceItAnswered) {
  // The fake readers block until stopped, so the read is still running when Abort arrives.
  engine_.ReadersWaitForStop = true;
  const std::string abort = std::string("Abort \"") + kCaller + "\"";
  constexpr const char* kOther = "CL{00000000-0000-0000-0000-000000000001}";
  for (const char* verb : {"RestoreFileList \"/srv/a.akb\", \"\"", "RestoreHeader \"/srv/a.akb\""}) {
    const int started = engine_.ReadersStarted;
    pipes::TDataInfo request;
    request.FSender = kCaller;
    request.FPeer = {::getpid(), ::geteuid(), ::getegid(), {}};
    request.FKind = pipes::mkCommand;
    request.ParseCommand(verb);
    // Called directly instead of through Call, because Call would wait for the worker and block
    // forever here.
    interpreter_.ExecuteCommand(request);  // on a worker: returns at once
    while (engine_.ReadersStarted == started) std::this_thread::yield();

    // An abort sent by another caller naming kCaller. It gives two replies: the acknowledgement to
    // kOther, and the reader's own -1 kReadingStopped to kCaller.
    std::vector<TCapturedReply> stop = Call(abort, kOther);  // waits for the reader's answer too
    ASSERT_EQ(stop.size(), 2u) << verb;
    if (stop[0].Peer != kOther) std::swap(stop[0], stop[1]);  // either may come first
    EXPECT_EQ(stop[0].Peer, kOther);
    EXPECT_EQ(stop[0].Code, 0);
    EXPECT_EQ(stop[0].Text, std::string("The reading for ") + kCaller + " is stopping.");
    EXPECT_EQ(stop[1].Peer, kCaller);
    EXPECT_EQ(stop[1].Code, -1);
    EXPECT_EQ(stop[1].Text, msg::kReadingStopped);
    // Once the reader has answered, its name is no longer registered, so a second Abort finds
    // nothing.
    const std::vector<TCapturedReply> late = Call(abort, kOther);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].Text, std::string("No running job is named ") + kCaller + ".") << "the reader ended";
  }
}

TEST_F(Interpreter, ABadJobPayloadAnswersAtOnceAndLeavesNoJob) {
  for (const char* verb : {"Backup", "Restore"}) {
    // "NOT-HEX" fails decoding before any job is created, so the answer comes at once, unlike a
    // valid payload.
    const TCapturedReply reply = Answer(std::string(verb) + " \"NOT-HEX\"");
    EXPECT_EQ(reply.Code, -1);
    EXPECT_FALSE(reply.Text.empty());
  }
  EXPECT_EQ(server_->FOperations->Count(), 0);
}

TEST_F(Interpreter, JobsAnswerWhenTheyEndAndShowInTheActivity) {
  jobs::TBackupInfo definition;
  definition.UseEncryption = true;
  definition.BackupType = jobs::btLog;
  const std::string payload = definition.SaveToPayload();
  // A valid job gives no reply from Call. Its answer comes when the job ends, which here is
  // first->Finish().
  EXPECT_TRUE(Call("Backup " + Quoted(payload)).empty());  // the job answers later
  FakeJob* first = engine_.LastJob;
  EXPECT_TRUE(Call("Restore " + Quoted(payload)).empty());
  FakeJob* second = engine_.LastJob;
  EXPECT_EQ(first->FAction, jobs::baBackup);
  EXPECT_EQ(second->FAction, jobs::baRestore);

  // Records follow start order: the backup first, then the restore. Column 8 is the definition's
  // ID, and column 10 tells backup from restore.
  TReplyTable activity = ReadTableReply(Answer("CurrentActivity").Text);
  EXPECT_EQ(activity.RootName, "Activity");
  ASSERT_EQ(activity.Records.size(), 2u);
  EXPECT_EQ(std::get<std::int32_t>(activity.Records[0][0]), 0);  // processed: just started
  EXPECT_EQ(std::get<std::int32_t>(activity.Records[0][1]), 1);
  EXPECT_EQ(std::get<std::int32_t>(activity.Records[0][2]), jobs::btLog);
  EXPECT_EQ(std::get<std::string>(activity.Records[0][6]), "sa");
  EXPECT_EQ(std::get<std::string>(activity.Records[0][8]), definition.ID());  // the caller finds its own job by it
  for (size_t i = 0; i < 2; ++i) {
    // Column 3 is 0 for both the backup and the restore row, so only column 10 tells them apart.
    EXPECT_EQ(std::get<std::int32_t>(activity.Records[i][3]), 0) << "action: what older consoles list";
    EXPECT_EQ(std::get<std::int32_t>(activity.Records[i][10]), i == 0 ? jobs::baBackup : jobs::baRestore) << "operation";
  }

  first->Finish();
  // Waits for the job thread to end, so its "done" reply is captured before Replies() is read.
  first->WaitFor();
  const auto replies = Replies();
  EXPECT_EQ(replies.back().Peer, kCaller);
  EXPECT_EQ(replies.back().Text, "done");
  activity = ReadTableReply(Answer("CurrentActivity").Text);
  // A finished job leaves the activity list at once.
  EXPECT_EQ(activity.Records.size(), 1u);
  second->Finish();
  second->WaitFor();
  EXPECT_TRUE(ReadTableReply(Answer("CurrentActivity").Text).Records.empty());
}

TEST(MissingEngine, AnswersItsVerbsWithAFailure) {
  AgentTestFolders folders;
  auto server = std::make_unique<jobs::TServerInfo>();
  std::vector<TCapturedReply> replies;
  // A plain vector without a lock, unlike the fixture's channel.
  TReplyChannel channel([&](const pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code, const std::string& Text) {
    replies.push_back({Request.FSender, Kind, Code, Text});
    return true;
  });
  platform::EventLog events("ArkwellService", std::make_shared<platform::RecordingEventSink>());
  TJobContext context{*server, channel, events};
  // An engine that can run nothing. Every job or reader verb must fail with kNoJobEngine.
  auto engine = MissingJobEngine();
  TCommandInterpreter interpreter(context, *engine, folders.Machine());
  const std::string payload = jobs::TBackupInfo().SaveToPayload();
  for (const std::string& command : {"Backup \"" + payload + "\"", "Restore \"" + payload + "\"",
                                     std::string("RestoreFileList \"/a.akb\""), std::string("RestoreHeader \"/a.akb\"")}) {
    pipes::TDataInfo request;
    request.FSender = kCaller;
    request.FPeer = {::getpid(), ::geteuid(), ::getegid(), {}};
    request.ParseCommand(command);
    interpreter.ExecuteCommand(request);
    interpreter.WaitForLongCommands();
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back().Code, -1) << command;
    EXPECT_EQ(replies.back().Text, msg::kNoJobEngine) << command;
  }
  // Four commands, four replies: each failure is answered exactly once, and no operation is left
  // registered.
  EXPECT_EQ(replies.size(), 4u);
  EXPECT_EQ(server->FOperations->Count(), 0);
}
