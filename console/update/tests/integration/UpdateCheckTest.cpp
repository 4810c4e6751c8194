// TUpdateCheck against an update server on loopback, handing over to the real updater.
#include "console/update/UpdateCheck.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "HttpPeer.h"
#include "ProgramFolderTesting.h"
#include "TempFolder.h"
#include "console/update/Messages.h"
#include "console/update/UpdateSignature.h"

namespace console::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater::testing::ReadFile;

constexpr const char* kInfoPath = "/download/arkwellmanager.inf";

class RecordingListener : public UpdateListener {
 public:
  void OnProgress2(int filePercent, int overallPercent, const std::string&, DownloadStatus, double, double) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lastFilePercent = filePercent;
    lastOverallPercent = overallPercent;
    ++progressReports;
  }
  void OnFileBegin(const std::string&, const std::string& path, long long) override { Record("begin " + path); }
  void OnFileEnd(const std::string&, const std::string& path, long long) override { Record("end " + path); }
  void OnPaused() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pauses_;
    changed_.notify_all();
  }
  void OnFinish() override { End(""); }
  void OnFailure(const std::string& message) override { End(message.empty() ? "<empty message>" : message); }

  // The failure message once the run has ended ("" when it finished); "<running>" on time-out.
  std::string WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [&] { return ended_; })) return "<running>";
    return failure_;
  }
  // Waits until the upgrader has said `count` pauses took hold.
  bool WaitForPauses(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return pauses_ >= count; });
  }
  int ProgressReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return progressReports;
  }
  std::vector<std::string> events;
  int lastFilePercent = -1;
  int lastOverallPercent = -1;

 private:
  void Record(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events.push_back(event);
  }
  void End(const std::string& failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    failure_ = failure;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  int pauses_ = 0;
  std::string failure_;
  int progressReports = 0;
};

struct PublishedFile {
  std::string localPath;
  std::string content;
  std::optional<std::string> digest = std::nullopt;  // the content's unless given
  HttpPeer::Document served = {};                    // body taken from content
  std::optional<long long> size = std::nullopt;      // the content's unless given; -1: none listed
};

std::string Sha256Of(const std::string& content) {
  Sha256 digest;
  digest.Add(content.data(), content.size());
  return digest.FinishHex();
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  UpdateCheckTest() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(publicKey_, secretKey_);
    upgrader_ = std::make_unique<TUpdateCheck>(temp_ / "program", listener_);
    upgrader_->SetUpdateInfoURL(peer_.Url(kInfoPath));
    upgrader_->SetPublicKey(Hex(publicKey_, sizeof publicKey_));
    upgrader_->SetCurrentVersion("1.9.0");
  }

  static std::string Hex(const unsigned char* bytes, size_t size) {
    std::string hex(2 * size + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
  }

  // Serves the files and an information file listing them, signed with our key.
  std::string Publish(const std::string& version, const std::vector<PublishedFile>& files) {
    std::string ini = "[Update]\nVersion=" + version + "\nDetails=Faster||Safer\n[Files]\n";
    std::string digests = "[SHA256]\n";
    std::string sizes = "[Size]\n";
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string path = "/files/" + std::to_string(i);
      HttpPeer::Document document = files[i].served;
      document.body = files[i].content;
      peer_.Put(path, document);
      ini += files[i].localPath + "=" + peer_.Url(path) + "\n";
      const std::string digest = files[i].digest.value_or(Sha256Of(files[i].content));
      if (!digest.empty()) digests += files[i].localPath + "=" + digest + "\n";
      const long long size = files[i].size.value_or(static_cast<long long>(files[i].content.size()));
      if (size >= 0) sizes += files[i].localPath + "=" + std::to_string(size) + "\n";
    }
    ini += digests + sizes;
    PublishInfo(ini, Sign(ini));
    return ini;
  }
  void PublishInfo(const std::string& ini, const std::string& signature) {
    peer_.Put(kInfoPath, {ini});
    peer_.Put(std::string(kInfoPath) + ".sig", {signature});
  }
  std::string Sign(const std::string& text) const {
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), secretKey_);
    return std::string(reinterpret_cast<const char*>(signature), sizeof signature);
  }

  std::string Path(const std::string& name) const { return program_.Path(name); }

  HttpPeer peer_;
  platform::testing::TempFolder temp_;
  updater::testing::ProgramFolder program_{temp_ / "program", kUpdaterProgramName};
  unsigned char publicKey_[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey_[crypto_sign_SECRETKEYBYTES];
  RecordingListener listener_;
  std::unique_ptr<TUpdateCheck> upgrader_;  // last, so it goes first
};

TEST_F(UpdateCheckTest, CheckForUpdatesComparesTheServersVersionNumberByNumber) {
  struct Case {
    const char* version;
    bool newer;
  } cases[] = {{"1.10.0", true}, {"1.9.0", false}, {"1.9", false}, {"1.8.10", false}, {"2", true}};
  for (const auto& c : cases) {
    Publish(c.version, {{"version.txt", "v2"}});
    TDownloadInfo info;
    EXPECT_EQ(upgrader_->CheckForUpdates(&info), c.newer) << c.version;
    EXPECT_EQ(upgrader_->LatestVersion(), c.version);
    EXPECT_EQ(info.files.size(), c.newer ? 1u : 0u) << c.version;
  }
  EXPECT_EQ(upgrader_->Info(), "Faster||Safer");

  Publish("3.0.0", {});
  EXPECT_FALSE(upgrader_->CheckForUpdates(nullptr)) << "an empty file list is no update";
}

TEST_F(UpdateCheckTest, CheckForUpdatesRefusesInformationItCannotReadOrTrust) {
  const std::string ini = Publish("2.0.0", {{"version.txt", "v2"}});
  unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES], otherSecret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(otherPublic, otherSecret);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string error;
  } cases[] = {
      {"no information file", [&] { peer_.Remove(kInfoPath); }, std::string(msg::kServerStatus) + "404."},
      {"no signature", [&] { peer_.Remove(std::string(kInfoPath) + ".sig"); }, msg::kBadSignature},
      {"changed after signing", [&] { PublishInfo(ini + "evil=http://x/\n", Sign(ini)); }, msg::kBadSignature},
      {"another key", [&] { upgrader_->SetPublicKey(Hex(otherPublic, sizeof otherPublic)); }, msg::kBadSignature},
  };
  for (const auto& c : cases) {
    Publish("2.0.0", {{"version.txt", "v2"}});
    upgrader_->SetPublicKey(Hex(publicKey_, sizeof publicKey_));
    c.change();
    try {
      upgrader_->CheckForUpdates(nullptr);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const UpdateError& e) {
      EXPECT_EQ(e.what(), c.error) << c.what;
    }
  }
  upgrader_->Start();  // without a list it checks first, and the failure ends the run
  EXPECT_EQ(listener_.WaitForEnd(), msg::kBadSignature);
}

TEST_F(UpdateCheckTest, AnUpdateSignedWithOpensslIsAccepted) {
  // The publishing steps of the README: an Ed25519 key made and used by openssl.
  const std::string key = temp_ / "update-key.pem", ini = temp_ / "arkwellmanager.inf";
  std::ofstream(ini) << "[Update]\nVersion=2.0.0\n[Files]\nversion.txt=http://127.0.0.1:1/v\n";
  const std::string commands = "openssl genpkey -algorithm ed25519 -out " + key +
                               " && openssl pkeyutl -sign -inkey " + key + " -rawin -in " + ini + " -out " + ini +
                               ".sig && openssl pkey -in " + key + " -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \\n' > " +
                               ini + ".pub";
  ASSERT_EQ(std::system(commands.c_str()), 0);
  PublishInfo(ReadFile(ini), ReadFile(ini + ".sig"));
  upgrader_->SetPublicKey(ReadFile(ini + ".pub"));
  EXPECT_TRUE(upgrader_->CheckForUpdates(nullptr));
}

TEST_F(UpdateCheckTest, VerifiedDownloadsAreHandedToTheUpdaterWhichSwapsThemIn) {
  const std::string newProgram = updater::testing::ProgramFolder::NewProgramBytes();
  Publish("2.0.0", {{"arkwell-manager", newProgram}, {"version.txt", "v2"}, {"help/en/index.html", "<p>help</p>"}});
  const pid_t console = program_.StartProgram();
  TDownloadInfo info;
  ASSERT_TRUE(upgrader_->CheckForUpdates(&info));

  upgrader_->Start(info);
  ASSERT_EQ(listener_.WaitForEnd(), "");

  const std::vector<std::string> events{"begin " + Path("arkwell-manager"), "end " + Path("arkwell-manager"),
                                        "begin " + Path("version.txt"),     "end " + Path("version.txt"),
                                        "begin " + Path("help/en/index.html"), "end " + Path("help/en/index.html")};
  EXPECT_EQ(listener_.events, events);
  EXPECT_EQ(listener_.lastFilePercent, 100);
  EXPECT_EQ(listener_.lastOverallPercent, 100);
  EXPECT_EQ(ReadFile(Path("version.txt")), "v1") << "nothing is written over the originals";
  EXPECT_EQ(ReadFile(Path("version.txt.~up")), "v2");
  EXPECT_EQ(fs::status(Path("arkwell-manager.~up")).permissions(), fs::status(Path("arkwell-manager")).permissions());

  upgrader_->StartUpdater("arkwell-manager", console);

  updater::testing::WaitForExit(console);
  EXPECT_TRUE(program_.Saved(console));
  EXPECT_EQ(program_.RestartedVersion(console), "v2");
  EXPECT_EQ(ReadFile(Path("arkwell-manager")), newProgram);
  EXPECT_EQ(ReadFile(Path("help/en/index.html")), "<p>help</p>");
  EXPECT_TRUE(updater::testing::WaitFor([&] { return !fs::exists(Path(kUpdaterCopyName)); }));
  for (const char* name : {"arkwell-manager.~up", "version.txt.~bf", updater::kListFileName})
    EXPECT_FALSE(fs::exists(Path(name))) << name;
}

TEST_F(UpdateCheckTest, AFailedRunRemovesItsDownloadsAndTouchesNoOriginal) {
  const std::string outside = temp_ / "outside";
  struct Case {
    const char* what;
    PublishedFile last;
    const char* error;
    bool downloadsStarted;
  } cases[] = {
      {"a changed file", {"lib/x.so", "changed", Sha256Of("as published")}, msg::kDigestMismatch, true},
      {"no digest", {"lib/x.so", "data", ""}, msg::kNoDigest, false},
      {"a path that climbs out", {"../outside", "data"}, msg::kPathRefused, false},
      {"an absolute path outside", {outside, "data"}, msg::kPathRefused, false},
      {"a folder variable outside", {"%Temp%/arkwell-update-test", "data"}, msg::kPathRefused, false},
      {"the updater's list", {updater::kListFileName, "0=/etc/passwd"}, msg::kPathRefused, false},
      {"no size", {"lib/x.so", "data", std::nullopt, {.body = "", .headLength = -1}}, msg::kSizeUnknown, false},
      {"a failed download of the last file", {"lib/x.so", "data", std::nullopt, {.body = "", .failGet = true}}, msg::kDownloadFailed, true},
      {"no signed size", {"lib/x.so", "data", std::nullopt, {}, -1}, msg::kNoSize, false},
      {"a size other than signed", {"lib/x.so", "data and more", std::nullopt, {}, 4}, msg::kSizeDiffers, false},
      {"more than signed", {"lib/x.so", "data and more", std::nullopt, {.body = "", .headLength = 4}, 4}, msg::kDownloadFailed, true},
      {"a folder", {"help", "data"}, msg::kFolderNamed, false},
  };
  fs::create_directories(Path("help"));
  std::ofstream(Path("help/index.html")) << "help";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingListener listener;
    TUpdateCheck upgrader(temp_ / "program", listener);
    upgrader.SetUpdateInfoURL(peer_.Url(kInfoPath));
    upgrader.SetPublicKey(Hex(publicKey_, sizeof publicKey_));
    upgrader.SetCurrentVersion("1.0");
    Publish("2.0", {{"version.txt", "v2"}, {"new/deeper/file", "data"}, c.last});
    const int getsBefore = peer_.Gets("/files/0");

    upgrader.Start();
    EXPECT_TRUE(listener.WaitForEnd().starts_with(c.error));
    upgrader.Wait();

    EXPECT_EQ(peer_.Gets("/files/0") > getsBefore, c.downloadsStarted) << "no download before every check passed";
    EXPECT_EQ(ReadFile(Path("version.txt")), "v1");
    for (const char* name : {"version.txt.~up", "new", "lib", "outside"}) EXPECT_FALSE(fs::exists(Path(name))) << name;
    EXPECT_FALSE(fs::exists(outside) || fs::exists(outside + ".~up"));
    EXPECT_EQ(ReadFile(Path("help/index.html")), "help");
    EXPECT_TRUE(upgrader.Downloads().empty());
    EXPECT_THROW(upgrader.StartUpdater("arkwell-manager", 1), UpdateError);
  }
}

TEST_F(UpdateCheckTest, PauseHoldsTheDownloadAndStopRollsItBack) {
  Publish("2.0.0", {{"version.txt", "v2"}, {"big/file", std::string(512 * 1024, 'x'), std::nullopt, {.body = "", .msPerKiB = 2}}});

  upgrader_->Start();
  // A download under way: its folder is made and it reports progress (the ".~up" file takes
  // its name only once it is complete).
  ASSERT_TRUE(updater::testing::WaitFor([&] { return fs::exists(Path("big")) && listener_.ProgressReports() > 3; }));
  upgrader_->SetPaused(true);
  // A report under way when the pause came may still arrive before the pause takes hold;
  // from then on the download waits for the resume and reports nothing.
  ASSERT_TRUE(listener_.WaitForPauses(1));
  const int held = listener_.ProgressReports();
  upgrader_->SetPaused(true);  // a second pause changes nothing
  upgrader_->SetPaused(false);
  EXPECT_TRUE(updater::testing::WaitFor([&] { return listener_.ProgressReports() > held; }));
  // Paused again and stopped: the stop ends the pause and rolls back; the run's end shows
  // that nothing moved from the moment the pause took hold.
  upgrader_->SetPaused(true);
  ASSERT_TRUE(listener_.WaitForPauses(2));
  const int paused = listener_.ProgressReports();
  upgrader_->Stop();

  EXPECT_EQ(listener_.WaitForEnd(), msg::kStopped);
  EXPECT_EQ(listener_.ProgressReports(), paused) << "no progress while paused";
  for (const char* name : {"version.txt.~up", "big"}) EXPECT_FALSE(fs::exists(Path(name))) << name;
  EXPECT_EQ(ReadFile(Path("version.txt")), "v1");
}

TEST_F(UpdateCheckTest, LeftoversOfEarlierRunsAreRemoved) {
  Publish("2.0.0", {{"version.txt", "v2"}});
  upgrader_->Start();
  ASSERT_EQ(listener_.WaitForEnd(), "");
  ASSERT_TRUE(fs::exists(Path("version.txt.~up")));
  upgrader_.reset();  // the console closes without installing
  EXPECT_FALSE(fs::exists(Path("version.txt.~up")));

  std::ofstream(Path(kUpdaterCopyName)) << "left by the last update";
  RecordingListener listener;
  TUpdateCheck upgrader(temp_ / "program", listener);
  EXPECT_FALSE(fs::exists(Path(kUpdaterCopyName)));
}

}  // namespace
}  // namespace console::update
