#pragma once
// The install wizard: collects the account the agent runs under on the server's machine
// and how the agent logs in to its SQL Server, checks both against the server, and hands
// the setup's switches and the two passwords to the install task (jobs::TServiceInfo).
//
// Pages: the service account (a built-in account or one typed, which must exist on the
// server), the SQL login (Windows authentication, or a SQL login that must be a sysadmin),
// the confirmation. Next checks the page it leaves; a failed check keeps the page after
// its message. The checks wait for the server with a busy cursor, bounded by the server's
// connection time-outs.
//
// The server is not owned and must outlive the wizard. REQUIRES: the UI thread.
#include <string>
#include <vector>

#include "console/gui/wizards/WizardForm.h"
#include "jobs/tasks/ServerInstall.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace jobs {
class TServerInfo;
}

namespace console::gui {

class TInstallWizardForm : public TWizardForm {
  Q_OBJECT
 public:
  explicit TInstallWizardForm(jobs::TServerInfo& Server, QWidget* Parent = nullptr);

  // Takes the service page's account; a typed account that the server does not know is
  // taken only when the user wants to continue.
  bool CheckServiceAccount();
  // Takes the SQL page's login; a SQL login must connect and be a sysadmin (the error
  // box says why not).
  bool TestSQLLogin();
  std::vector<jobs::TSetupSwitch> BuildSetupSwitches() const;
  // Gives Task the server, the switches and the passwords; the wizard forgets the passwords.
  void FillTask(jobs::TServiceInfo& Task);

  const std::string& ServiceAccount() const { return FServiceAccount; }
  const std::string& SQLLogin() const { return FSQLLogin; }

  QRadioButton* RadioButtonBuiltInAccount;
  QComboBox* ComboBoxAccount;
  QRadioButton* RadioButtonThisAccount;
  QLabel* LabelServiceAccountName;
  QLineEdit* EditServiceAccountName;
  QLabel* LabelServicePassword;
  QLineEdit* EditServicePassword;
  QRadioButton* RadioButtonWindowsAuthentication;
  QRadioButton* RadioButtonSQLServerAuthentication;
  QLabel* LabelSQLLoginName;
  QLineEdit* EditSQLLoginName;
  QLabel* LabelSQLPassword;
  QLineEdit* EditSQLPassword;
  QPushButton* ButtonTest;
  QLineEdit* EditWinLogonAccount;

 protected:
  bool CanLeavePage(int Index) const override;
  void EnterPage(int Index) override;
  void BuildSummary(QTextEdit* Summary) override;
  void showEvent(QShowEvent* Event) override;

 private:
  QWidget* BuildServicePage();
  QWidget* BuildSQLPage();
  void AccountChoiceChanged();
  void AuthenticationChoiceChanged();
  void ButtonTestClick();

  jobs::TServerInfo& FServer;
  int FServicePage = 0;
  int FSQLPage = 0;
  std::string FServiceAccount;
  std::string FServicePassword;
  std::string FSQLLogin;
  std::string FSQLPassword;
};

}  // namespace console::gui
