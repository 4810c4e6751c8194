// The install wizard against a real server: the SQL login is tested on the stand-in, the
// agent's account is looked up on the stand-in's machine, and Finish installs the server
// components there through the install task.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <atomic>
#include <filesystem>
#include <thread>

#include "console/core/Messages.h"
#include "console/gui/wizards/InstallWizardForm.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "console/tests/gui/GuiTestSupport.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/SystemHelpers.h"
#include "tests/e2e/EndToEndServer.h"

namespace console::gui {
namespace {

// The test creates this login with this password. It can connect but, as the expected message
// shows, it is not a sysadmin.
constexpr const char* kPlainLogin = "plain";
constexpr const char* kPlainPassword = "Plain#pass1";

// Start launches a server, points a TServerInfo at it as sa, refreshes that as the console does
// and builds the wizard on it. TearDown destroys in reverse: first the wizard, which was built on
// FServer, then the queued operations, then the server process.
class InstallWizardTest : public ::testing::Test {
 protected:
  // Agent: whether the server components are installed on the server already.
  void Start(bool Agent, const std::string& ServerName = "") {
    // GTEST_SKIP inside a helper only returns from Start, so every test checks IsSkipped() right
    // after calling it.
    if (std::filesystem::exists("/run/systemd/system"))
      GTEST_SKIP() << "systemd runs here: the setup would register a unit";
    FSql = std::make_unique<e2e::TEndToEndServer>(
        e2e::TProgramFiles{ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""},
        e2e::TInstanceSetup{e2e::kInstance, Agent});
    jobs::TConnectionProperties login;
    login.ServerName = ServerName.empty() ? "127.0.0.1," + std::to_string(FSql->Port()) : ServerName;
    login.AuthenticationMode = 1;
    login.LoginName = "sa";
    login.Password = FSql->SaPassword();
    login.ConnectionTimeOut = 10;
    FServer.SetConnectionProperties(login);
    // The server refreshed as the console would have it before offering the install.
    ASSERT_TRUE(testing::RefreshOnWorker(FServer)) << FServer.FErrorText;
    FWizard = std::make_unique<TInstallWizardForm>(FServer);
  }
  void TearDown() override {
    FWizard.reset();
    FServer.FOperations->Clear();
    FSql.reset();
  }
  // Switches the wizard to SQL Server authentication and fills in both fields; the password
  // arrives as a std::string and is converted.
  void UseSqlLogin(const QString& Login, const std::string& Password) {
    FWizard->RadioButtonSQLServerAuthentication->setChecked(true);
    FWizard->EditSQLLoginName->setText(Login);
    FWizard->EditSQLPassword->setText(QString::fromStdString(Password));
  }

  std::unique_ptr<e2e::TEndToEndServer> FSql;
  jobs::TServerInfo FServer;
  std::unique_ptr<TInstallWizardForm> FWizard;
};

TEST_F(InstallWizardTest, TheSqlLoginMustConnectAndBeASysadmin) {
  Start(true);
  if (IsSkipped()) return;
  ASSERT_TRUE(FSql->Sql(std::string("CREATE LOGIN ") + kPlainLogin + " WITH PASSWORD = '" + kPlainPassword + "'"))
      << FSql->Error();
  FWizard->show();
  EXPECT_TRUE(FWizard->RadioButtonWindowsAuthentication->isChecked());
  EXPECT_FALSE(FWizard->ButtonTest->isEnabled());
  // With Windows authentication nothing is checked, TestSQLLogin returns true, and SQLLogin stays
  // empty.
  EXPECT_TRUE(FWizard->TestSQLLogin());  // Windows authentication is not tested
  EXPECT_EQ(FWizard->SQLLogin(), "");

  UseSqlLogin(QStringLiteral("sa"), FSql->SaPassword());
  EXPECT_TRUE(FWizard->ButtonTest->isEnabled());
  // SetNextAnswer queues the reply for the next message box, and AnsweredTexts records the text of
  // each box answered, so last() is the message that was just shown.
  SetNextAnswer(QMessageBox::Ok);
  FWizard->ButtonTest->click();
  EXPECT_EQ(AnsweredTexts().last(), msg::kLoginIsSysadmin);
  EXPECT_EQ(FWizard->SQLLogin(), "sa");

  // The loop must add exactly two boxes: the not-sysadmin message for plain, then some non-empty
  // error for the wrong sa password.
  const qsizetype before = AnsweredTexts().size();
  for (const auto& [login, password] : {std::pair<std::string, std::string>{kPlainLogin, kPlainPassword},
                                        {"sa", "wrong password"}}) {
    UseSqlLogin(QString::fromStdString(login), password);
    SetNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(FWizard->TestSQLLogin()) << login;
  }
  ASSERT_EQ(AnsweredTexts().size(), before + 2);
  EXPECT_EQ(AnsweredTexts()[before].toStdString(), console::msg::kLoginNotSysadmin);
  EXPECT_FALSE(AnsweredTexts()[before + 1].isEmpty());

  // Next keeps the SQL page after the error box.
  FWizard->RadioButtonBuiltInAccount->setChecked(true);
  // The built-in account lets page 0 pass without an account check, so the SQL page's own refusal
  // can be seen.
  FWizard->btnNext->click();
  ASSERT_EQ(FWizard->ActivePage(), 1);
  UseSqlLogin(QString::fromLatin1(kPlainLogin), kPlainPassword);
  SetNextAnswer(QMessageBox::Ok);
  FWizard->btnNext->click();
  EXPECT_EQ(FWizard->ActivePage(), 1);
  EXPECT_EQ(AnsweredTexts().last().toStdString(), console::msg::kLoginNotSysadmin);
}

TEST_F(InstallWizardTest, TheServiceAccountIsAUnixAccountCheckedOnTheServer) {
  Start(true);
  if (IsSkipped()) return;
  FWizard->show();
  // Index 2 of the account list maps to the Unix account daemon, as the checks below show.
  FWizard->ComboBoxAccount->setCurrentIndex(2);  // "Network Service"
  FWizard->btnNext->click();
  EXPECT_EQ(FWizard->ActivePage(), 1);
  EXPECT_EQ(FWizard->ServiceAccount(), "daemon");
  EXPECT_EQ(FWizard->EditWinLogonAccount->text(), QStringLiteral("daemon"));
  FWizard->btnBack->click();

  FWizard->RadioButtonThisAccount->setChecked(true);
  EXPECT_FALSE(FWizard->btnNext->isEnabled());  // no name yet
  FWizard->EditServiceAccountName->setText(QStringLiteral("SERVER\\root"));
  // The part before the backslash is dropped, so "SERVER\root" is checked and kept as "root".
  EXPECT_TRUE(FWizard->CheckServiceAccount());
  EXPECT_EQ(FWizard->ServiceAccount(), "root");

  const qsizetype before = AnsweredTexts().size();
  FWizard->EditServiceAccountName->setText(QStringLiteral("no-such-account-here"));
  // For an unknown account the box asks whether to go on: No keeps page 0, and Yes moves on with
  // the name as typed.
  SetNextAnswer(QMessageBox::No);
  FWizard->btnNext->click();
  EXPECT_EQ(FWizard->ActivePage(), 0);
  ASSERT_EQ(AnsweredTexts().size(), before + 1);
  EXPECT_TRUE(AnsweredTexts().last().startsWith(msg::kAccountNotValidated)) << AnsweredTexts().last().toStdString();
  EXPECT_TRUE(AnsweredTexts().last().endsWith(msg::kContinueQuestion));
  SetNextAnswer(QMessageBox::Yes);  // the user takes it all the same
  FWizard->btnNext->click();
  EXPECT_EQ(FWizard->ActivePage(), 1);
  EXPECT_EQ(FWizard->ServiceAccount(), "no-such-account-here");
}

// The server is added as "host,port": the instance is the one the server names itself.
TEST_F(InstallWizardTest, FinishInstallsTheServerComponentsOnTheInstanceTheServerNames) {
  // Start(false) leaves the components uninstalled, so Finish has something to install.
  Start(false);
  if (IsSkipped()) return;
  ASSERT_FALSE(FServer.FServiceProperties.Installed);
  FWizard->show();
  // The default account, shown on the summary as root, needs no confirmation box here.
  FWizard->btnNext->click();  // "Local System"
  UseSqlLogin(QStringLiteral("sa"), FSql->SaPassword());
  FWizard->btnNext->click();
  ASSERT_EQ(FWizard->ActivePage(), FWizard->LastPage());
  const QString summary = FWizard->EditConfirmation->toPlainText();
  EXPECT_TRUE(summary.contains(QStringLiteral("Service Account\t\troot"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("SQL Server Login\t\tsa"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QString::fromStdString("To Version\t\t" + jobs::GetProgramVersion(true))));
  // The first setup switch carries the instance name the server reports about itself, even though
  // the connection was made by host and port.
  EXPECT_EQ(FWizard->BuildSetupSwitches()[0].Value, e2e::kInstance);
  FWizard->btnFinish->click();
  EXPECT_EQ(FWizard->result(), QDialog::Accepted);

  // The test builds the task from the wizard's choices, adds its own setup file and a short settle
  // time, and hands ownership to the server's operations. TearDown clears those operations.
  auto owned = std::make_unique<jobs::TServiceInfo>();
  FWizard->FillTask(*owned);
  owned->FSetupFile = ARKWELL_SETUP_FILE;
  owned->FSettleTime = std::chrono::milliseconds(100);
  jobs::TBaseInfo* task = FServer.FOperations->Add(std::move(owned));
  task->Execute();
  // The wait allows up to 180 s for the worker. The further 100 ms lets the end handler update
  // FServiceProperties before it is read.
  ASSERT_TRUE(QTest::qWaitFor([task] { return !task->IsWorkerRunning(); }, 180000));
  QTest::qWait(100);  // the end handler
  EXPECT_TRUE(FServer.FServiceProperties.Installed);
  EXPECT_EQ(FServer.FServiceProperties.Version, jobs::GetProgramVersion(true));
}

}  // namespace
}  // namespace console::gui
