// The options dialog against a real server: the stand-in, the extended procedure and the
// agent; Test Email goes to an SMTP peer on loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "agent/Messages.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/dialogs/OptionForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/tests/SmtpPeer.h"
#include "tests/e2e/EndToEndFixture.h"

namespace console::gui {
namespace {

// Answers the next address dialog with Address once it is shown.
void AnswerSendTo(const QString& Address) {
  // A zero-delay timer runs the search from whichever event loop turns next, so it also fires
  // inside the modal loop that the Test Email click opens; each miss queues another try, with no
  // limit on retries.
  QTimer::singleShot(0, [Address] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TSendToForm*>(widget); form != nullptr && form->isVisible()) {
        // The address goes in before OK is pressed, so the form closes holding it.
        form->EditAddress->setText(Address);
        form->btnOK->click();
        return;
      }
    AnswerSendTo(Address);  // not shown yet
  });
}

// A server that was never refreshed is left out of the combo, so the dialog has no current server;
// every option control is disabled, ApplyOptions reports false, and OK still accepts the dialog.
TEST(OptionFormTest, WithoutAReadyServerEveryOptionIsDisabledAndOkClosesWithoutSending) {
  jobs::TServerInfo notReady;  // never connected
  notReady.FID = "{1}";
  TOptionForm form;
  // The not-ready server is named as the one to select, yet LoadServers leaves the combo empty, as
  // the next two checks show.
  form.LoadServers({&notReady}, "{1}");
  EXPECT_EQ(form.ComboBoxServer->count(), 0);
  EXPECT_EQ(form.CurrentServer(), nullptr);
  // The object name is streamed with each failure, so a failing run shows which of the four
  // controls was still enabled.
  for (QWidget* control : {static_cast<QWidget*>(form.EditBackupFolder), static_cast<QWidget*>(form.MailServerEdit),
                           static_cast<QWidget*>(form.EditDeleteHistory), static_cast<QWidget*>(form.ButtonTestEmail)})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  // The combo stays usable even when empty, unlike the option controls.
  EXPECT_TRUE(form.ComboBoxServer->isEnabled());
  EXPECT_FALSE(form.ApplyOptions());
  form.show();
  form.ButtonOK->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

// Connects one TServerInfo to the test server as sa over loopback, refreshes it on a worker and
// loads it into the form as the only entry, so every test starts with a ready current server.
class OptionFormServerTest : public e2e::EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    // A skipped fixture has no server, so the rest of the setup must not run.
    if (IsSkipped()) return;
    jobs::TConnectionProperties login;
    login.ServerName = "127.0.0.1," + std::to_string(Server().Port());
    login.AuthenticationMode = 1;
    login.LoginName = "sa";
    login.Password = Server().SaPassword();
    login.ConnectionTimeOut = 10;
    FServer.FID = "{5}";
    FServer.SetConnectionProperties(login);
    // Error texts are collected here so tests can count and match them instead of meeting a
    // message box.
    FServer.OnErrorBox = [this](const std::string& Text) { FErrors.push_back(Text); };
    // The refresh must finish before LoadServers, because the first test shows that a server that
    // is not ready is never listed.
    ASSERT_TRUE(testing::RefreshOnWorker(FServer)) << FServer.FErrorText;
    ASSERT_TRUE(FServer.IsReady());
    FForm.LoadServers({&FServer}, FServer.FID);
  }

  // The options as the agent holds them now.
  jobs::TOption AgentOptions() {
    // Reads the options back from the agent itself rather than from the console's copy; exactly
    // one ReturnInfo value is expected, and without one a default TOption is returned so later
    // comparisons fail instead of crashing.
    const e2e::TCallResult reply = Call("GetOptions");
    const std::vector<std::string> info = reply.ColumnValues("ReturnInfo");
    EXPECT_EQ(info.size(), 1u) << reply.Error;
    jobs::TOption options;
    if (!info.empty()) options.LoadFromPayload(info[0]);
    return options;
  }

  jobs::TServerInfo FServer;
  std::vector<std::string> FErrors;
  // Declared after FServer, so it is destroyed first and never outlives the server it points to.
  TOptionForm FForm;
};

TEST_F(OptionFormServerTest, TheChosenServersOptionsFillTheControlsAndFollowTheRules) {
  // The form must point at the fixture's own object, because later tests check that Apply writes
  // into FServer.FOptions.
  ASSERT_EQ(FForm.CurrentServer(), &FServer);
  EXPECT_EQ(FForm.EditBackupFolder->text().toStdString(), FServer.FOptions.BackupFolder);
  EXPECT_EQ(FForm.MailPortEdit->text().toInt(), FServer.FOptions.SMTPPort);
  EXPECT_EQ(FForm.ComboBoxDeleteHistory->currentIndex(), FServer.FOptions.BackupDeleteOptions);
  EXPECT_TRUE(FForm.EditBackupFolder->isEnabled());

  for (QLineEdit* edit : {FForm.EditBackupFolder, FForm.EditFilename}) {
    const QString before = edit->text();
    // keyClicks appends the "?" to the existing text, so the rest of the value stays valid and
    // only that character can be the cause.
    QTest::keyClicks(edit, QStringLiteral("?"));
    EXPECT_FALSE(FForm.ButtonOK->isEnabled()) << edit->objectName().toStdString();
    EXPECT_FALSE(FForm.ButtonApply->isEnabled());
    // setText also reruns the check, which is why OK comes back enabled on the next line.
    edit->setText(before);
    EXPECT_TRUE(FForm.ButtonOK->isEnabled());
  }

  // The retention controls follow the checkbox: checking enables the edit; unchecking disables the
  // edit, the spin box and the unit combo together.
  FForm.CheckBoxDeleteHistory->setChecked(true);
  EXPECT_TRUE(FForm.EditDeleteHistory->isEnabled());
  FForm.CheckBoxDeleteHistory->setChecked(false);
  EXPECT_FALSE(FForm.EditDeleteHistory->isEnabled());
  EXPECT_FALSE(FForm.UpDownDeleteHistory->isEnabled());
  EXPECT_FALSE(FForm.ComboBoxDeleteHistory->isEnabled());

  FForm.EditFilename->setText(QStringLiteral("x"));
  // Reset replaces whatever was typed with the default filename format.
  FForm.ButtonReset->click();
  EXPECT_EQ(FForm.EditFilename->text(), msg::kDefaultFilenameFormat);

  FForm.MailPortEdit->clear();
  // Trace: '2' is taken, 'a' is dropped, '5' is taken and '-' is dropped, which leaves "25".
  QTest::keyClicks(FForm.MailPortEdit, QStringLiteral("2a5-"));  // only digits are taken
  EXPECT_EQ(FForm.MailPortEdit->text(), QStringLiteral("25"));
  // The spin box writes its value into the edit as text.
  FForm.UpDownDeleteHistory->setValue(7);
  EXPECT_EQ(FForm.EditDeleteHistory->text(), QStringLiteral("7"));

  FForm.MailServerEdit->clear();
  // Test Email needs a mail server name; clearing it disables the button and any text enables it
  // again.
  EXPECT_FALSE(FForm.ButtonTestEmail->isEnabled());
  FForm.MailServerEdit->setText(QStringLiteral("mail.example"));
  EXPECT_TRUE(FForm.ButtonTestEmail->isEnabled());
}

TEST_F(OptionFormServerTest, ApplyStoresTheEditsWithTheAgentAndOnlyThenInTheConsole) {
  // Every field in the Apply path is changed to a value different from the one loaded, so each
  // check below shows a value that was really sent.
  const std::string folder = Folder("backups-elsewhere");
  FForm.EditBackupFolder->setText(QString::fromStdString(folder));
  FForm.CheckBoxDeleteHistory->setChecked(false);  // its values are still sent
  FForm.EditDeleteHistory->setText(QStringLiteral("12"));
  FForm.ComboBoxDeleteHistory->setCurrentIndex(2);
  FForm.MailServerEdit->setText(QStringLiteral("mail.example"));
  FForm.MailPortEdit->setText(QStringLiteral("2525"));
  FForm.ButtonApply->click();
  // gtest streams the message only on failure, so front() is reached only when FErrors holds
  // something.
  ASSERT_TRUE(FErrors.empty()) << FErrors.front();
  const jobs::TOption stored = AgentOptions();
  EXPECT_EQ(stored.BackupFolder, folder);
  EXPECT_EQ(stored.BackupDeleteHours, 12);
  EXPECT_EQ(stored.BackupDeleteOptions, 2);
  // Unchecked, the delete flag is stored as false while the hours and unit typed above are still
  // stored.
  EXPECT_FALSE(stored.BackupDelete);
  EXPECT_EQ(stored.SMTPServer, "mail.example");
  EXPECT_EQ(stored.SMTPPort, 2525);
  // The console's copy changes only after the agent has stored the edits.
  EXPECT_EQ(FServer.FOptions.BackupFolder, folder);
  EXPECT_EQ(FServer.FOptions.SMTPPort, 2525);
}

TEST_F(OptionFormServerTest, TheStoresSecretKeyGoesSealedAndNeverComesBack) {
  // The label is looked up by object name; its enabled state follows the access key just as the
  // secret edit's does.
  auto* secretLabel = FForm.findChild<QLabel*>(QStringLiteral("LabelS3SecretKey"));
  ASSERT_NE(secretLabel, nullptr);
  FForm.EditS3AccessKey->clear();
  EXPECT_FALSE(FForm.EditS3SecretKey->isEnabled()) << "no secret key without an access key";
  EXPECT_FALSE(secretLabel->isEnabled());

  const std::string secret = "wJalr/typed+secret";
  FForm.EditS3Endpoint->setText(QStringLiteral("http://127.0.0.1:9"));
  FForm.EditS3Region->setText(QStringLiteral("eu-test-1"));
  // Typed key by key, as a user would, and the label becomes enabled as soon as an access key is
  // present.
  QTest::keyClicks(FForm.EditS3AccessKey, QStringLiteral("AKTEST01"));
  EXPECT_TRUE(secretLabel->isEnabled());
  FForm.EditS3SecretKey->setText(QString::fromStdString(secret));
  ASSERT_TRUE(FForm.ApplyOptions());
  ASSERT_TRUE(FErrors.empty()) << FErrors.front();
  jobs::TOption stored = AgentOptions();
  EXPECT_EQ(stored.S3Endpoint, "http://127.0.0.1:9");
  EXPECT_EQ(stored.S3Region, "eu-test-1");
  EXPECT_EQ(stored.S3AccessKey, "AKTEST01");
  // The agent keeps something for the key, but never the typed text, and the console's copy does
  // not hold it either.
  EXPECT_FALSE(stored.S3SecretKey.empty()) << "a key is stored";
  EXPECT_EQ(stored.S3SecretKey.find(secret), std::string::npos) << "the agent sends no secret back";
  EXPECT_EQ(FServer.FOptions.S3SecretKey.find(secret), std::string::npos) << "the console keeps it sealed";
  // After Apply the edit is emptied and only its placeholder tells that a key is stored.
  EXPECT_TRUE(FForm.EditS3SecretKey->text().isEmpty());
  EXPECT_EQ(FForm.EditS3SecretKey->placeholderText(), msg::kSecretKeyStored);

  // Opened again from what the agent sends: the field stays empty, and applying it keeps the key.
  ASSERT_TRUE(testing::RefreshOnWorker(FServer)) << FServer.FErrorText;
  // Loaded again from freshly refreshed options, the same way the dialog would be opened anew.
  FForm.LoadServers({&FServer}, FServer.FID);
  EXPECT_TRUE(FForm.EditS3SecretKey->text().isEmpty());
  EXPECT_EQ(FForm.EditS3SecretKey->placeholderText(), msg::kSecretKeyStored);
  // Only an unrelated field changes, so this Apply carries an empty secret edit, and the stored
  // key must survive it.
  FForm.EditFilename->setText(QStringLiteral("<database>_<datetime>"));
  ASSERT_TRUE(FForm.ApplyOptions());
  EXPECT_FALSE(AgentOptions().S3SecretKey.empty());
  // Another region with the stored key is refused: the key signs only for the store, region
  // and account it was stored with, and is asked for again.
  FForm.EditS3Region->setText(QStringLiteral("eu-test-2"));
  // The refusal leaves exactly one error and the agent's region unchanged.
  EXPECT_FALSE(FForm.ApplyOptions());
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_NE(FErrors.front().find(agent::msg::kStoredSecretKeyElsewhere), std::string::npos) << FErrors.front();
  EXPECT_EQ(AgentOptions().S3Region, "eu-test-1");
  // Cleared so that later errors are counted from zero.
  FErrors.clear();
  // Typing the secret again lets the region change through, and a new key is stored with it.
  FForm.EditS3SecretKey->setText(QString::fromStdString(secret));
  ASSERT_TRUE(FForm.ApplyOptions());
  stored = AgentOptions();
  EXPECT_EQ(stored.S3Region, "eu-test-2");
  EXPECT_FALSE(stored.S3SecretKey.empty());

  // Without an access key the agent keeps no secret either.
  FForm.EditS3AccessKey->clear();
  EXPECT_FALSE(secretLabel->isEnabled());
  ASSERT_TRUE(FForm.ApplyOptions());
  stored = AgentOptions();
  // Storing an empty access key also drops the stored secret.
  EXPECT_TRUE(stored.S3AccessKey.empty());
  EXPECT_TRUE(stored.S3SecretKey.empty());
  QTest::keyClicks(FForm.EditS3AccessKey, QStringLiteral("AKTEST02"));
  // The placeholder now stays empty because nothing is stored any more.
  EXPECT_TRUE(FForm.EditS3SecretKey->placeholderText().isEmpty()) << "no key is stored now";
}

TEST_F(OptionFormServerTest, TheBackupFolderMayBeALocationInTheObjectStore) {
  // Both a folder path inside a bucket and a bare bucket count as valid locations.
  for (const char* folder : {"s3://backups/nightly/", "s3://backups"}) {
    FForm.EditBackupFolder->setText(QString::fromLatin1(folder));
    EXPECT_TRUE(FForm.ButtonOK->isEnabled()) << folder;
  }
  FForm.EditBackupFolder->setText(QStringLiteral("s3://"));
  EXPECT_FALSE(FForm.ButtonOK->isEnabled()) << "a location names its bucket";
  FForm.EditBackupFolder->setText(QStringLiteral("s3://backups/nightly/"));
  ASSERT_TRUE(FForm.ApplyOptions());
  // The location is stored exactly as typed, trailing slash included.
  EXPECT_EQ(AgentOptions().BackupFolder, "s3://backups/nightly/");
}

TEST_F(OptionFormServerTest, ThePrefixesMembersMayUseAreSetHereAndAnEntryThatIsNoLocationIsRefused) {
  // The outer spaces are trimmed before storing, while the ';' separated entries inside are kept
  // as they are.
  FForm.EditS3MemberPrefixes->setText(QStringLiteral(" s3://backups/team-a;s3://scratch "));
  ASSERT_TRUE(FForm.ApplyOptions());
  ASSERT_TRUE(FErrors.empty()) << FErrors.front();
  EXPECT_EQ(AgentOptions().S3MemberPrefixes, "s3://backups/team-a;s3://scratch");
  // The ".." step leaves the value a non-location; the agent refuses it, names the refusal in one
  // error and keeps the previous value.
  FForm.EditS3MemberPrefixes->setText(QStringLiteral("s3://backups/team-a/../team-b"));
  EXPECT_FALSE(FForm.ApplyOptions());
  ASSERT_EQ(FErrors.size(), 1u);
  EXPECT_NE(FErrors.front().find(agent::msg::kStoreGrantRefused), std::string::npos) << FErrors.front();
  EXPECT_EQ(AgentOptions().S3MemberPrefixes, "s3://backups/team-a;s3://scratch");
}

TEST_F(OptionFormServerTest, AnUnusableNumberIsShownAndNothingIsSent) {
  const std::string agentBefore = AgentOptions().BackupFolder;
  const std::string consoleBefore = FServer.FOptions.BackupFolder;
  struct Case {
    // Each case pairs a port and a retention value with the message text expected for it.
    QString Port, Retention, Message;
  } cases[] = {
      {QString(), QStringLiteral("5"), msg::kMailPortRange},
      {QStringLiteral("0"), QStringLiteral("5"), msg::kMailPortRange},
      {QStringLiteral("65536"), QStringLiteral("5"), msg::kMailPortRange},
      {QStringLiteral("25"), QString(), msg::kNotAnInteger.arg(QString())},
      {QStringLiteral("25"), QStringLiteral("12345678901"), msg::kNotAnInteger.arg(QStringLiteral("12345678901"))},
  };
  for (const Case& c : cases) {
    // The folder is changed in every case, so any send that slipped through would show in the
    // checks after the loop.
    FForm.EditBackupFolder->setText(QStringLiteral("/changed"));
    FForm.MailPortEdit->setText(c.Port);
    FForm.EditDeleteHistory->setText(c.Retention);
    // The box that reports the bad number is answered with Ok, and its text is then read back from
    // AnsweredTexts.
    SetNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(FForm.ApplyOptions());
    ASSERT_FALSE(AnsweredTexts().isEmpty());
    EXPECT_EQ(AnsweredTexts().last(), c.Message);
  }
  EXPECT_EQ(AgentOptions().BackupFolder, agentBefore);
  EXPECT_EQ(FServer.FOptions.BackupFolder, consoleBefore);
}

TEST_F(OptionFormServerTest, ARefusedChangeKeepsTheConsolesOptionsAndTheDialogOpen) {
  const std::string before = FServer.FOptions.BackupFolder;
  // Without the agent the server refuses the change, which produces the single error counted
  // below.
  Server().UninstallAgent();
  // Shown first, so that staying visible after OK really means the dialog was kept open.
  FForm.show();
  FForm.EditBackupFolder->setText(QStringLiteral("/never-stored"));
  FForm.ButtonOK->click();
  EXPECT_EQ(FErrors.size(), 1u);
  EXPECT_TRUE(FForm.isVisible());
  EXPECT_EQ(FServer.FOptions.BackupFolder, before);
}

TEST_F(OptionFormServerTest, TestEmailSendsWithTheTypedValuesWithoutBlockingTheWindow) {
  SmtpPeer peer;
  FForm.MailServerEdit->setText(QStringLiteral("127.0.0.1"));
  FForm.MailPortEdit->setText(QString::number(peer.Port()));
  FForm.MailAccountEdit->setText(QStringLiteral("agent"));
  FForm.MailPasswordEdit->setText(QStringLiteral("typed 'secret\""));  // never applied
  FForm.MailFromAddresEdit->setText(QStringLiteral("agent@example.com"));
  // Queued before the click, because the address form opens from the click and waits in its own
  // loop.
  AnswerSendTo(QStringLiteral("dba@example.com"));
  // Answers the box that reports the result once the mail is done.
  SetNextAnswer(QMessageBox::Ok);
  const int answeredBefore = static_cast<int>(AnsweredTexts().size());
  FForm.ButtonTestEmail->click();
  EXPECT_TRUE(FForm.TestMailRunning());  // the click returned while the mail is on its way
  // The button stays disabled while the send runs and is enabled again when it finishes.
  EXPECT_FALSE(FForm.ButtonTestEmail->isEnabled());
  // qWaitFor keeps the event loop turning, which lets the finished send report back, for up to 60
  // seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FForm.TestMailRunning(); }, 60000));
  ASSERT_EQ(AnsweredTexts().size(), answeredBefore + 1);
  EXPECT_EQ(AnsweredTexts().last(), QStringLiteral("Send test E-mail was successful."));
  EXPECT_TRUE(FForm.ButtonTestEmail->isEnabled());
  bool recipient = false;
  // The recipient counts as reached if any command the peer logged names it.
  for (const std::string& command : peer.Commands())
    recipient = recipient || command.find("dba@example.com") != std::string::npos;
  EXPECT_TRUE(recipient);
  EXPECT_NE(FServer.FOptions.SMTPServer, "127.0.0.1");  // a test changes no option
}

TEST_F(OptionFormServerTest, AFailedTestMailShowsTheAgentsMessage) {
  // This peer refuses mail for the named recipient, and the test then sends to exactly that
  // address.
  SmtpPeer peer("refused@example.com");
  FForm.MailServerEdit->setText(QStringLiteral("127.0.0.1"));
  FForm.MailPortEdit->setText(QString::number(peer.Port()));
  FForm.MailFromAddresEdit->setText(QStringLiteral("agent@example.com"));
  AnswerSendTo(QStringLiteral("refused@example.com"));
  SetNextAnswer(QMessageBox::Ok);
  FForm.ButtonTestEmail->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FForm.TestMailRunning(); }, 60000));
  ASSERT_FALSE(AnsweredTexts().isEmpty());
  EXPECT_NE(AnsweredTexts().last(), QStringLiteral("Send test E-mail was successful."));
  // The agent's own text is shown instead of the success line, and it is never empty.
  EXPECT_FALSE(AnsweredTexts().last().isEmpty());
}

// Once the modal folder browser has listed its start folder: walks it to Folder and
// presses OK (or Cancel when Folder is empty).
void AnswerFolderBrowser(const std::string& Folder) {
  // The 20 ms delay and the Busy check wait until the browser has listed its start folder; until
  // then, or while no browser is shown, the search queues itself again.
  QTimer::singleShot(20, [Folder] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* browser = qobject_cast<TOpenFileForm*>(widget); browser && browser->isVisible() && !browser->Busy()) {
        // An empty Folder cancels the browser; in a void lambda, return with the void click() call
        // simply ends it.
        if (Folder.empty()) return browser->btnCancel->click();
        // OK is pressed only in the callback, after the walk to Folder has ended, and the walk is
        // expected to find every step.
        browser->SelectPath(Folder, [browser](bool Found) {
          EXPECT_TRUE(Found);
          browser->btnOK->click();
        });
        return;
      }
    AnswerFolderBrowser(Folder);
  });
}

TEST_F(OptionFormServerTest, TheFolderButtonTakesTheFolderChosenOnTheServer) {
  const std::string start = Folder("start");
  const std::string chosen = Folder("chosen/nightly");
  // Both folders must exist on disk, because the browser walks real directories and SelectPath has
  // to find the chosen one.
  std::filesystem::create_directories(start);
  std::filesystem::create_directories(chosen);
  FForm.EditBackupFolder->setText(QString::fromStdString(start));
  // Queued before the click, because the click does not return until the modal browser closes.
  AnswerFolderBrowser(chosen);
  FForm.ButtonBackupFolder->click();
  EXPECT_EQ(FForm.EditBackupFolder->text().toStdString(), chosen);
  AnswerFolderBrowser("");
  // The answer is queued again for the second, cancelled browser.
  FForm.ButtonBackupFolder->click();  // cancelled: the edit keeps its text
  EXPECT_EQ(FForm.EditBackupFolder->text().toStdString(), chosen);
}

}  // namespace
}  // namespace console::gui
