// Two members of arkwell-admin on the agent's pipe beside a sysadmin on backupcommand, all
// against real processes and an object store on loopback that the agent reaches with its
// own keys: a member sees and stops only what its own account started, uses the store only
// under a prefix a full caller granted, and cannot have the stored secret sign for another
// store.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/host/InstanceNames.h"
#include "agent/Messages.h"
#include "agent/reply/TableReply.h"
#include "agent/tests/integration/AgentCaller.h"
#include "jobs/model/BackupInfo.h"
#include "jobs/model/JobPassword.h"
#include "jobs/model/Option.h"
#include "objectstore/tests/peer/StorePeer.h"
#include "pipes/tests/support/TestUser.h"
#include "platform/PipeAccess.h"
#include "tests/e2e/AwaitEvent.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using agent_test::AgentCaller;
using agent_test::TAnswer;
using objectstore::testing::PeerAnswer;
using objectstore::testing::PeerRequest;
using namespace std::chrono_literals;

constexpr const char* kGranted = "s3://arkwell/granted";
constexpr auto kLimit = 40s;  // well inside the test's own time limit

// A path-style store of bucket "arkwell" on loopback: HEAD and ranged GET of its objects,
// a listing of a prefix, 404 for anything else. A request that names "stall" is held until
// Release (then refused), so that the job or reading that sent it stays running. Every
// request line is kept.
class TLoopbackStore {
 public:
  explicit TLoopbackStore(std::map<std::string, std::string> Objects = {}) : FObjects(std::move(Objects)) {}
  ~TLoopbackStore() { Release(); }

  std::string Url() const { return FPeer.Url(); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(FLock);
    return FRequests;
  }
  size_t Stalled() {
    std::lock_guard<std::mutex> hold(FLock);
    return FStalled;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(FLock);
    FReleased = true;
    FChanged.notify_all();
  }

 private:
  PeerAnswer Answer(const PeerRequest& Request) {
    {
      std::unique_lock<std::mutex> hold(FLock);
      FRequests.push_back(Request.method + " " + Request.target);
      if (Request.Has("stall")) {
        ++FStalled;
        FChanged.wait(hold, [this] { return FReleased; });
        return PeerAnswer{403, "", "<Error><Code>AccessDenied</Code></Error>"};
      }
    }
    constexpr std::string_view kBucketPath = "/arkwell/";
    const std::string path = Request.target.substr(0, Request.target.find('?'));
    if (path == "/arkwell" && Request.Has("list-type=2")) return Listing(Request);
    const auto found = path.starts_with(kBucketPath) ? FObjects.find(path.substr(kBucketPath.size())) : FObjects.end();
    if (found == FObjects.end()) return PeerAnswer{404, "", "<Error><Code>NoSuchKey</Code></Error>"};
    return objectstore::testing::ObjectAnswer(Request, found->second);
  }
  PeerAnswer Listing(const PeerRequest& Request) {
    std::string prefix;
    if (const size_t at = Request.target.find("prefix="); at != std::string::npos)
      prefix = Request.target.substr(at + 7, Request.target.find('&', at) - at - 7);
    for (size_t slash; (slash = prefix.find("%2F")) != std::string::npos;) prefix.replace(slash, 3, "/");
    std::string body = "<?xml version=\"1.0\"?><ListBucketResult><Name>arkwell</Name><Prefix>" + prefix +
                       "</Prefix><IsTruncated>false</IsTruncated>";
    for (const auto& [key, bytes] : FObjects)
      if (key.starts_with(prefix) && key.find('/', prefix.size()) == std::string::npos)
        body += "<Contents><Key>" + key + "</Key><LastModified>2024-01-01T00:00:00.000Z</LastModified>"
                "<ETag>\"e1\"</ETag><Size>" + std::to_string(bytes.size()) + "</Size></Contents>";
    return PeerAnswer{200, "", body + "</ListBucketResult>"};
  }

  const std::map<std::string, std::string> FObjects;  // by key
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FReleased = false;
  size_t FStalled = 0;
  std::vector<std::string> FRequests;
  objectstore::testing::StorePeer FPeer{[this](const PeerRequest& Request) { return Answer(Request); }};  // last: it calls Answer
};

// An answer as one line: "code|text", "code|xml <records>" for a table, "none".
std::string Said(const std::optional<TAnswer>& Answer) {
  if (!Answer) return "none";
  if (Answer->Kind != pipes::mkXml) return std::to_string(Answer->Code) + "|" + Answer->Text;
  return std::to_string(Answer->Code) + "|xml " + std::to_string(agent::ReadTableReply(Answer->Text).Records.size());
}

// The names of the agent's jobs in an Activity table.
std::vector<std::string> JobNames(const std::optional<TAnswer>& Answer) {
  std::vector<std::string> names;
  if (!Answer || Answer->Kind != pipes::mkXml) return names;
  const agent::TReplyTable table = agent::ReadTableReply(Answer->Text);
  for (size_t field = 0; field < table.Fields.size(); ++field)
    if (table.Fields[field].Name == "job")
      for (const auto& record : table.Records) names.push_back(std::get<std::string>(record.at(field)));
  return names;
}

std::string Named(const char* Text, const std::string& Name) {
  std::string text = Text;
  return text.replace(text.find("%s"), 2, Name);
}

class MemberCallerEndToEnd : public EndToEndFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make member accounts and switch to them";
    EndToEndFixture::SetUp();
    if (IsSkipped()) return;
    FFirst.emplace("arkwell-member1", platform::PipeAccess::kAdminGroup);
    FSecond.emplace("arkwell-member2", platform::PipeAccess::kAdminGroup);
    ASSERT_TRUE(FFirst->Ready() && FSecond->Ready()) << "the member accounts were not made";
    // The members reach the agent's pipe in the runtime folder, as any local account reaches /run/arkwell.
    ASSERT_EQ(::chmod(fs::path(Server().Standin().runtime_dir()).parent_path().c_str(), 0711), 0);
    ASSERT_EQ(Call("GetVersion").Code, "0");  // the procedure has started the agent
  }
  void TearDown() override {
    EndToEndFixture::TearDown();  // the agent ends before its callers' accounts go
    FSecond.reset();
    FFirst.reset();
  }

  std::string AgentPipe() const { return agent::AgentPipeNameFor(kInstance); }
  // The agent's options as a sysadmin reads them.
  jobs::TOption Options() {
    jobs::TOption options;
    const TCallResult read = Call("GetOptions");
    EXPECT_EQ(read.Code, "0") << read.Error << read.Text;
    options.LoadFromPayload(read.Text);
    return options;
  }
  // A sysadmin points the agent at the store Endpoint with a new secret key, as the
  // console's Options dialog does, and grants members Prefixes.
  void UseStore(const std::string& Endpoint, const std::string& Prefixes) {
    jobs::TOption options = Options();
    options.S3Endpoint = Endpoint;
    options.S3Region = "us-east-1";
    options.S3AccessKey = "AKAGENT";
    options.S3SecretKey = jobs::ProtectJobPassword(options.FAgentPublicKey, "agent-secret");
    options.S3MemberPrefixes = Prefixes;
    const TCallResult saved = Call(JobCommand("SetOptions", options.SaveToPayload()));
    ASSERT_EQ(saved.Code, "0") << saved.Error << saved.Text;
  }
  // The bytes of a backup of the sample database, made by a sysadmin into a local folder.
  std::string BackupBytes() {
    const TCallResult made = Call(JobCommand("backup", FullBackupPayload(kSampleDatabase, Folder("local"), "sample")));
    EXPECT_EQ(made.Code, "0") << made.Joined(1);
    std::ifstream file(Folder("local") + "/sample.akb", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  // What Member was answered to each of Commands, one line each.
  static std::string Answers(const pipes::test_support::ScopedTestAccount& Member, const std::string& Pipe,
                             const std::vector<std::string>& Commands) {
    return Member.Run([&] {
      AgentCaller caller(Pipe);
      std::string lines;
      for (const std::string& command : Commands) lines += Said(caller.Call(command)) + "\n";
      return lines;
    });
  }
  static std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::optional<pipes::test_support::ScopedTestAccount> FFirst, FSecond;
};

// The sysadmin's scheduled-style backup and the first member's backup and reading all wait
// on the store; the second member neither sees nor stops any of them, the first stops its
// own, and root stops the sysadmin's.
TEST_F(MemberCallerEndToEnd, AMemberSeesAndStopsOnlyWhatItsAccountStarted) {
  TLoopbackStore store;
  UseStore(store.Url(), kGranted);
  const std::string stalled = std::string(kGranted) + "/stall";
  const std::string connection = Server().ConnectionString();
  std::future<TCallResult> sysadmin = std::async(std::launch::async, [&] {
    standin::testing::OdbcSession session(connection);
    return TEndToEndServer::Call(session, JobCommand("backup", FullBackupPayload(kSampleDatabase, stalled, "sysadmin")));
  });
  ASSERT_TRUE(Await([&] { return store.Stalled() >= 1; }, kLimit)) << "the sysadmin's backup did not reach the store";

  // The first member starts a backup and a reading, each from a reply pipe of its own, tells
  // their names and waits for their answers.
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  std::future<std::string> member = std::async(std::launch::async, [&] {
    return FFirst->Run([&] {
      AgentCaller backup(AgentPipe()), reading(AgentPipe());
      backup.Call(JobCommand("Backup", FullBackupPayload(kSampleDatabase, stalled, "member")), 0ms);
      reading.Call(VerbCommand("RestoreHeader", {stalled + "/read.akb"}), 0ms);
      const std::string names = backup.Name() + "\n" + reading.Name() + "\n";
      if (::write(told[1], names.data(), names.size()) != static_cast<ssize_t>(names.size())) return std::string("untold");
      const std::string job = Said(backup.Await(kLimit));
      return job + "\n" + Said(reading.Await(kLimit)) + "\n";
    });
  });
  std::string names;
  char buffer[256];
  for (ssize_t n; std::count(names.begin(), names.end(), '\n') < 2 && (n = ::read(told[0], buffer, sizeof buffer)) > 0;)
    names.append(buffer, static_cast<size_t>(n));
  ::close(told[0]);
  ::close(told[1]);
  const std::vector<std::string> own = Lines(names);
  ASSERT_EQ(own.size(), 2u) << member.get();
  const std::string& memberJob = own[0];
  const std::string& memberReading = own[1];
  ASSERT_TRUE(Await([&] { return store.Stalled() >= 2; }, kLimit)) << "the member's reading did not reach the store";
  AgentCaller root(AgentPipe());
  std::vector<std::string> jobs;
  ASSERT_TRUE(Await([&] { return (jobs = JobNames(root.Call("CurrentActivity"))).size() == 2; }, kLimit))
      << "root sees " << jobs.size() << " jobs";
  ASSERT_NE(std::find(jobs.begin(), jobs.end(), memberJob), jobs.end());
  const std::string sysadminJob = jobs[0] == memberJob ? jobs[1] : jobs[0];

  const std::vector<std::string> second = Lines(Answers(*FSecond, AgentPipe(),
                                                        {"CurrentActivity", VerbCommand("Abort", {sysadminJob}),
                                                         VerbCommand("Abort", {memberJob}),
                                                         VerbCommand("Abort", {memberReading})}));
  const std::vector<std::string> notRunning = {"0|xml 0", "-1|" + Named(agent::msg::kNoRunningJob, sysadminJob),
                                               "-1|" + Named(agent::msg::kNoRunningJob, memberJob),
                                               "-1|" + Named(agent::msg::kNoRunningJob, memberReading)};
  EXPECT_EQ(second, notRunning);

  const std::string listed = FFirst->Run([&] { return JobNames(AgentCaller(AgentPipe()).Call("CurrentActivity")).at(0); });
  EXPECT_EQ(listed, memberJob) << "the first member sees its own job only";
  const std::vector<std::string> first = Lines(Answers(*FFirst, AgentPipe(),
                                                       {"CurrentActivity", VerbCommand("Abort", {memberJob}),
                                                        VerbCommand("Abort", {memberReading}),
                                                        VerbCommand("Abort", {sysadminJob})}));
  // A stopped job is named as its user knows it, never by its caller's pipe.
  const std::string backupOfSample = "the full database backup of Sample";
  const std::vector<std::string> stopped = {"0|xml 1", "0|" + Named(agent::msg::kJobStopping, backupOfSample),
                                            "0|" + Named(agent::msg::kReadingStopping, memberReading),
                                            "-1|" + Named(agent::msg::kNoRunningJob, sysadminJob)};
  EXPECT_EQ(first, stopped);
  EXPECT_EQ(Said(root.Call(VerbCommand("Abort", {sysadminJob}))), "0|" + Named(agent::msg::kJobStopping, backupOfSample));

  store.Release();
  ASSERT_EQ(sysadmin.wait_for(kLimit), std::future_status::ready) << "the sysadmin's backup did not end";
  const TCallResult ended = sysadmin.get();
  EXPECT_EQ(ended.Code, "-1") << ended.Error << ended.Joined(1);
  EXPECT_TRUE(Await([&] { return JobNames(root.Call("CurrentActivity")).empty(); }, kLimit)) << "a job still runs";
  const std::vector<std::string> answered = Lines(member.get());  // the member's own calls end as stopped
  ASSERT_EQ(answered.size(), 2u) << (answered.empty() ? "" : answered.front());
  EXPECT_TRUE(answered[0].starts_with("-1|")) << answered[0];
  EXPECT_TRUE(answered[1].starts_with("-1|")) << answered[1];
}

// Granted "s3://arkwell/granted": the member reads and lists there, and every way to reach
// another prefix with the agent's keys is refused before the store hears of it.
TEST_F(MemberCallerEndToEnd, AMemberUsesTheStoreOnlyUnderAGrantedPrefix) {
  const std::string backup = BackupBytes();
  TLoopbackStore store({{"granted/sample.akb", backup}, {"granted2/sample.akb", backup}, {"other/sample.akb", backup}});
  UseStore(store.Url(), std::string(kGranted) + ";s3://arkwell/elsewhere/");
  const std::string other = "s3://arkwell/other/";
  const std::string refused = "-1|" + std::string(agent::msg::kPathNotForCaller);

  jobs::TBackupInfo overwrite;
  overwrite.LoadFromPayload(FullBackupPayload(kSampleDatabase, other, "sample"));
  overwrite.OverwriteExistFile = true;
  jobs::TBackupInfo purge;
  purge.LoadFromPayload(FullBackupPayload(kSampleDatabase, other, "sample"));
  purge.BackupDelete = true;
  purge.BackupDeleteHours = 0;
  purge.BackupDeleteOptions = 0;
  jobs::TBackupInfo named;  // a folder whose name only begins with the granted one's
  named.LoadFromPayload(FullBackupPayload(kSampleDatabase, "s3://arkwell/granted2", "sample"));
  jobs::TBackupInfo mask;
  mask.LoadFromPayload(RestorePayload(other + "*.akb", "SampleCopy", {}));
  jobs::TBackupInfo purgeAfterRestore;
  purgeAfterRestore.LoadFromPayload(RestorePayload(std::string(kGranted) + "/sample.akb", "SampleCopy", {}));
  purgeAfterRestore.RestoreDelete = true;
  purgeAfterRestore.MoveToFolder = other;
  jobs::TOption options = Options();
  auto optionsWith = [&](auto Change) {
    jobs::TOption changed = options;
    Change(changed);
    return JobCommand("SetOptions", changed.SaveToPayload());
  };

  const struct {
    std::string command;
    std::string answer;
  } calls[] = {
      {VerbCommand("RestoreHeader", {std::string(kGranted) + "/sample.akb"}), "0|xml 1"},
      {VerbCommand("GetDir", {kGranted, "", "1"}), "0|xml 1"},
      {VerbCommand("RestoreHeader", {other + "sample.akb"}), refused + other + "sample.akb"},
      {VerbCommand("RestoreHeader", {"s3://arkwell/granted2/sample.akb"}), refused + "s3://arkwell/granted2/sample.akb"},
      {VerbCommand("RestoreHeader", {"s3://arkwell/granted/../other/sample.akb"}),
       refused + "s3://arkwell/granted/../other/sample.akb"},
      {VerbCommand("RestoreFileList", {"s3://arkwell/granted/%2e%2e/other/sample.akb", ""}),
       refused + "s3://arkwell/granted/%2e%2e/other/sample.akb"},
      {VerbCommand("RestoreHeader", {"s3://arkwell//granted/sample.akb"}), refused + "s3://arkwell//granted/sample.akb"},
      {VerbCommand("RestoreHeader", {"s3://arkwell/elsewhere"}), refused + "s3://arkwell/elsewhere"},
      {VerbCommand("GetDir", {other, "", "0"}), refused + other},
      {VerbCommand("GetDir", {"s3://", "", "1"}), refused + "s3://"},
      {VerbCommand("GetDir", {"s3://arkwell/gran", "", "0"}), refused + "s3://arkwell/gran"},
      {JobCommand("Backup", overwrite.SaveToPayload()), refused + other + "sample.akb"},
      {JobCommand("Backup", purge.SaveToPayload()), refused + other + "sample.akb"},
      {JobCommand("Backup", named.SaveToPayload()), refused + "s3://arkwell/granted2/sample.akb"},
      {JobCommand("Restore", mask.SaveToPayload()), refused + other + "*.akb"},
      {JobCommand("Restore", purgeAfterRestore.SaveToPayload()), refused + other},
      {optionsWith([&](jobs::TOption& O) { O.BackupFolder = other; }), refused + other},
      {optionsWith([&](jobs::TOption& O) { O.S3MemberPrefixes = "s3://arkwell/"; }),
       "-1|" + std::string(agent::msg::kStoreSettingsNotForCaller)},
      {optionsWith([&](jobs::TOption& O) { O.BackupFolder = std::string(kGranted) + "/daily/"; }),
       "0|" + std::string(agent::msg::kOptionsSaved)},
  };
  std::vector<std::string> commands;
  for (const auto& c : calls) commands.push_back(c.command);
  const std::vector<std::string> answers = Lines(Answers(*FFirst, AgentPipe(), commands));
  ASSERT_EQ(answers.size(), std::size(calls)) << (answers.empty() ? "" : answers.front());
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], calls[i].answer) << calls[i].command.substr(0, 80);

  for (const std::string& request : store.Requests()) {
    const std::string target = request.substr(request.find(' ') + 1);
    EXPECT_TRUE(target.starts_with("/arkwell/granted/") || target.find("prefix=granted%2F") != std::string::npos) << request;
    EXPECT_TRUE(request.starts_with("GET ") || request.starts_with("HEAD ")) << request;
  }
  EXPECT_EQ(Options().S3MemberPrefixes, std::string(kGranted) + ";s3://arkwell/elsewhere/");
}

// The stored secret signs only for the stored endpoint, region and access key: a member
// changes none of them, a full caller only with a new secret, and the next reading still
// goes to the store.
TEST_F(MemberCallerEndToEnd, TheStoredSecretKeySignsOnlyForTheStoredStore) {
  TLoopbackStore store({{"granted/sample.akb", BackupBytes()}});
  TLoopbackStore listener;  // someone else's, on loopback
  UseStore(store.Url(), kGranted);
  const jobs::TOption stored = Options();
  ASSERT_EQ(stored.S3SecretKey, agent::msg::kStoredSecretKeyPlaceholder);
  auto optionsWith = [&](auto Change) {
    jobs::TOption changed = stored;
    Change(changed);
    return JobCommand("SetOptions", changed.SaveToPayload());
  };
  const std::string toListener = optionsWith([&](jobs::TOption& O) { O.S3Endpoint = listener.Url(); });
  const std::string notForMember = "-1|" + std::string(agent::msg::kStoreSettingsNotForCaller);
  const std::vector<std::string> member = Lines(Answers(
      *FFirst, AgentPipe(),
      {toListener, optionsWith([&](jobs::TOption& O) { O.S3Region = "eu-test-1"; }),
       optionsWith([&](jobs::TOption& O) { O.S3AccessKey = "AKMEMBER"; }),
       optionsWith([&](jobs::TOption& O) {
         O.S3Endpoint = listener.Url();
         O.S3SecretKey = jobs::ProtectJobPassword(O.FAgentPublicKey, "member-secret");
       })}));
  EXPECT_EQ(member, std::vector<std::string>(4, notForMember));

  AgentCaller root(AgentPipe());
  EXPECT_EQ(Said(root.Call(toListener)), "-1|" + std::string(agent::msg::kStoredSecretKeyElsewhere));
  const TCallResult sysadmin = Call(toListener);
  EXPECT_EQ(sysadmin.Code, "-1");
  EXPECT_EQ(sysadmin.Text, agent::msg::kStoredSecretKeyElsewhere);
  const jobs::TOption kept = Options();
  EXPECT_EQ(kept.S3Endpoint, store.Url());
  EXPECT_EQ(kept.S3Region, stored.S3Region);
  EXPECT_EQ(kept.S3AccessKey, stored.S3AccessKey);
  EXPECT_EQ(Said(root.Call(VerbCommand("RestoreHeader", {std::string(kGranted) + "/sample.akb"}))), "0|xml 1");
  EXPECT_TRUE(listener.Requests().empty()) << listener.Requests().front();

  // A full caller moves the store with the new store's own secret.
  EXPECT_EQ(Said(root.Call(optionsWith([&](jobs::TOption& O) {
              O.S3Endpoint = listener.Url();
              O.S3SecretKey = jobs::ProtectJobPassword(O.FAgentPublicKey, "listener-secret");
            }))),
            "0|" + std::string(agent::msg::kOptionsSaved));
  EXPECT_EQ(Options().S3Endpoint, listener.Url());
}

}  // namespace
}  // namespace e2e
