// The Online Update window against an update server on loopback: a signed information
// file and the files it lists, downloaded for real beside the program's own.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "HttpPeer.h"
#include "TempFolder.h"
#include "console/gui/dialogs/CheckUpdatesForm.h"
#include "console/gui/widgets/Messages.h"
#include "console/update/Messages.h"
#include "console/update/UpdateSignature.h"

namespace console::gui {
namespace {

namespace fs = std::filesystem;
constexpr const char* kInfoPath = "/download/arkwellmanager.inf";

std::string Hex(const unsigned char* Bytes, size_t Size) {
  std::string hex(2 * Size + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), Bytes, Size);
  hex.pop_back();
  return hex;
}

// Each test gets a fresh key pair and a program folder holding version.txt with "v1". It also gets
// a shown form that reads the information file from the loopback peer, trusts the new public key
// and reports 1.9.0 as the current version.
class CheckUpdatesFormTest : public ::testing::Test {
 protected:
  CheckUpdatesFormTest() {
    // sodium_init must succeed before any key or signature call; a negative result means libsodium
    // cannot be used, so the keys below would mean nothing.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(FPublicKey, FSecretKey);
    fs::create_directories(Program());
    std::ofstream(Program() + "/version.txt") << "v1";
    // The form is built only after version.txt exists, so the program folder already holds the
    // file that a download later puts its copy beside.
    FForm = std::make_unique<TCheckUpdatesForm>(Program());
    FForm->UpdateCheck().SetUpdateInfoURL(FPeer.Url(kInfoPath));
    FForm->UpdateCheck().SetPublicKey(Hex(FPublicKey, sizeof FPublicKey));
    FForm->UpdateCheck().SetCurrentVersion("1.9.0");
    // The hand-over only counts, so a test can wait for exactly one call and can show that a
    // failed or stopped download never reaches it.
    FForm->SetHandOver([this](update::TUpdateCheck&) { ++FHandOvers; });
    FForm->show();
  }

  std::string Program() const { return FTemp / "program"; }

  // Serves version.txt with Content (its listed digest taken from Digest) under a signed
  // information file for Version.
  void Publish(const std::string& Version, const std::string& Content, HttpPeer::Document Served = {},
               const std::string& Digest = "") {
    // Served keeps whatever delivery options the caller set, such as a missing size or a slow
    // rate; only its body is replaced by Content.
    Served.body = Content;
    FPeer.Put("/files/version.txt", Served);
    update::Sha256 sha;
    sha.Add(Content.data(), Content.size());
    // The information file lists one file with its URL, digest and byte count. A non-empty Digest
    // replaces the real hash, so the "bad digest" case gets a file that arrives whole but fails
    // its check.
    const std::string ini = "[Update]\nVersion=" + Version + "\nDetails=Faster||Safer\n[Files]\nversion.txt=" +
                            FPeer.Url("/files/version.txt") + "\n[SHA256]\nversion.txt=" +
                            (Digest.empty() ? sha.FinishHex() : Digest) + "\n[Size]\nversion.txt=" +
                            std::to_string(Content.size()) + "\n";
    unsigned char signature[crypto_sign_BYTES];
    // The detached signature covers exactly the bytes of ini and is served at the information path
    // plus ".sig", where the form looks for it with the public key set in the constructor.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(ini.data()), ini.size(), FSecretKey);
    FPeer.Put(kInfoPath, {ini});
    FPeer.Put(std::string(kInfoPath) + ".sig", {std::string(reinterpret_cast<const char*>(signature), sizeof signature)});
  }

  QString Memo() const { return FForm->MemoInfo->toPlainText(); }
  // Waits up to 20 s for State and for the update check to have nothing in flight, so the checks
  // that follow do not race a running download or rollback.
  bool WaitForState(TCheckUpdatesForm::TCheckState State) {
    return QTest::qWaitFor([&] { return FForm->CheckState() == State && FForm->UpdateCheck().IsIdle(); }, 20000);
  }

  // Members are destroyed in reverse order, so the form goes first, before the temporary folder
  // and the peer it still uses.
  HttpPeer FPeer;
  platform::testing::TempFolder FTemp;
  unsigned char FPublicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char FSecretKey[crypto_sign_SECRETKEYBYTES];
  int FHandOvers = 0;
  std::unique_ptr<TCheckUpdatesForm> FForm;
};

// 1.10.0 must rank above 1.9.0, which holds only if versions are compared part by part as numbers;
// as plain text "1.1" sorts before "1.9".
TEST_F(CheckUpdatesFormTest, ANewerVersionIsShownDownloadedBesideTheOriginalAndHandedOver) {
  Publish("1.10.0", std::string(64 * 1024, 'n'));
  FForm->ButtonCheck->click();
  // The first click only checks: the memo shows both versions and the details, with
  // "Faster||Safer" split into two lines.
  EXPECT_EQ(Memo(), msg::kVersionsLine.arg("1.9.0", "1.10.0") + "\n\nFaster\nSafer");
  ASSERT_EQ(FForm->CheckState(), TCheckUpdatesForm::csInstall);
  EXPECT_EQ(FForm->ButtonCheck->text(), msg::kInstallUpdate);

  // The second click installs; while it runs the same button offers to stop and Pause is enabled.
  FForm->ButtonCheck->click();
  EXPECT_EQ(FForm->ButtonCheck->text(), msg::kStopUpdate);
  EXPECT_TRUE(FForm->ButtonPause->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return FHandOvers == 1; }, 20000));
  EXPECT_FALSE(FForm->isVisible());
  EXPECT_EQ(FForm->ProgressBarOverall->value(), 100);
  // The copy lands beside the original with ".~up" appended, and the original file still reads
  // "v1".
  EXPECT_TRUE(fs::exists(Program() + "/version.txt.~up"));
  std::ifstream original(Program() + "/version.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}), "v1");  // never written over
}

TEST_F(CheckUpdatesFormTest, NoNewerVersionOrAnUntrustedServerIsSaidInTheMemo) {
  // An equal version means no update and leaves the form in csCheck with the button usable.
  Publish("1.9.0", "same");
  FForm->ButtonCheck->click();
  EXPECT_EQ(Memo(), msg::kNoUpdates);
  EXPECT_TRUE(FForm->ButtonCheck->isEnabled());
  EXPECT_EQ(FForm->CheckState(), TCheckUpdatesForm::csCheck);

  // With the same information file but no signature, the memo names the bad signature and the
  // button can still be pressed.
  FPeer.Remove(std::string(kInfoPath) + ".sig");
  FForm->ButtonCheck->click();
  EXPECT_EQ(Memo(), QString::fromUtf8(update::msg::kBadSignature));
  EXPECT_TRUE(FForm->ButtonCheck->isEnabled());
}

TEST_F(CheckUpdatesFormTest, AServerThatCannotBeReadIsNamedWithItsCauseAndCheckMayBePressedAgain) {
  // A loopback port that nobody listens on.
  const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding to port 0 lets the system pick a free loopback port; getsockname reads it back and the
  // socket is closed, so a later connection to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(closed);
  const struct {
    std::string url;
    QString memo;
  } cases[] = {
      {FPeer.Url("/download/missing.inf"), QStringLiteral("The update server answered with HTTP status 404.")},
      {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + kInfoPath,
       QString::fromUtf8(update::msg::kServerRefused)},
  };
  // Each failure must leave the memo naming its cause, the button enabled and the state back at
  // csCheck.
  for (const auto& c : cases) {
    FForm->UpdateCheck().SetUpdateInfoURL(c.url);
    FForm->ButtonCheck->click();
    EXPECT_EQ(Memo(), c.memo) << c.url;
    EXPECT_TRUE(FForm->ButtonCheck->isEnabled()) << c.url;
    EXPECT_EQ(FForm->CheckState(), TCheckUpdatesForm::csCheck);
  }
  // A last working check shows that the failed ones left nothing behind that blocks the next one.
  Publish("1.9.0", "same");
  FForm->UpdateCheck().SetUpdateInfoURL(FPeer.Url(kInfoPath));
  FForm->ButtonCheck->click();
  EXPECT_EQ(Memo(), msg::kNoUpdates);
}

TEST_F(CheckUpdatesFormTest, AFailedOrStoppedDownloadRollsBackAndTheButtonStartsOver) {
  struct Case {
    const char* what;
    HttpPeer::Document served;
    std::string digest;
    bool stop;
  };
  // headLength -1 belongs to the case named "no size". The slow rate gives the "stopped" case time
  // to pause before the 256 KiB body is fully served.
  HttpPeer::Document withoutSize, slow;
  withoutSize.headLength = -1;
  slow.msPerKiB = 20;
  const Case cases[] = {
      {"bad digest", {}, std::string(64, '0'), false},
      {"no size", withoutSize, "", false},
      {"stopped", slow, "", true},
  };
  for (const Case& c : cases) {
    // Each case republishes version 2.0.0, so the first click always ends in csInstall before the
    // download starts.
    Publish("2.0.0", std::string(256 * 1024, 's'), c.served, c.digest);
    FForm->ButtonCheck->click();
    ASSERT_EQ(FForm->CheckState(), TCheckUpdatesForm::csInstall) << c.what;
    FForm->ButtonCheck->click();
    // The stop path waits for some download progress, pauses (Pause turns into Resume), then
    // presses Stop; Check stays disabled until the rollback is done.
    if (c.stop) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return FForm->ProgressBarDownload->value() > 0; }, 20000)) << c.what;
      FForm->ButtonPause->click();
      EXPECT_EQ(FForm->ButtonPause->text(), msg::kResumeUpdate);
      FForm->ButtonCheck->click();
      EXPECT_FALSE(FForm->ButtonCheck->isEnabled());
    }
    // Each ending must come back to csCheck with the Check label, no ".~up" file left, no
    // hand-over and the window still shown.
    ASSERT_TRUE(WaitForState(TCheckUpdatesForm::csCheck)) << c.what;
    EXPECT_TRUE(FForm->ButtonCheck->isEnabled()) << c.what;
    EXPECT_EQ(FForm->ButtonCheck->text(), msg::kCheckForUpdates);
    EXPECT_FALSE(fs::exists(Program() + "/version.txt.~up")) << c.what;
    EXPECT_EQ(FHandOvers, 0) << c.what;
    EXPECT_TRUE(FForm->isVisible());
  }
}

}  // namespace
}  // namespace console::gui
