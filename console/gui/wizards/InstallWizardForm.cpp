/*
 * Runs a three-page install wizard over a jobs::TServerInfo that it holds by reference: a
 * service-account page, a SQL-login page and a confirmation summary. Toggling a radio button or
 * typing a name calls AccountChoiceChanged or AuthenticationChoiceChanged, which enable the
 * matching controls and refresh the wizard buttons. CanLeavePage asks only for a non-empty name,
 * and only where the name edit is enabled. The server checks run in EnterPage when the next page
 * is entered, and a failed check throws TStayOnPage. The chosen account, login and passwords stay
 * in members until FillTask copies them into the task and wipes the wizard's copies.
 */
#include "console/gui/wizards/InstallWizardForm.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "console/core/InstallSetup.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/dialogs/SmallForms.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// Q and S convert between std::string and QString in UTF-8, as QString's fromStdString and
// toStdString do.
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

// Creates a line edit owned by Parent and gives it a Latin-1 object name so it can be found by
// name; Masked turns it into a password field.
QLineEdit* NamedEdit(QWidget* Parent, const char* Name, bool Masked = false) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  if (Masked) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QRadioButton* NamedRadio(QWidget* Parent, const QString& Caption, const char* Name) {
  auto* radio = new QRadioButton(Caption, Parent);
  radio->setObjectName(QString::fromLatin1(Name));
  return radio;
}

// The wait cursor while a check waits for the server.
class TBusyCursor {
 public:
  // The override cursor lasts exactly as long as a scoped TBusyCursor, so it is restored even when
  // the server call in that scope throws; copying is deleted so one set can never be restored
  // twice.
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Overwrites every character with zeros before clearing, because clear alone does not overwrite
// the characters still in the string's buffer.
void Forget(std::string& Secret) {
  std::fill(Secret.begin(), Secret.end(), '\0');
  Secret.clear();
}

}  // namespace

// AddPage returns each page's index, and CanLeavePage and EnterPage compare against those indices;
// the summary page is added last, so it is LastPage().
TInstallWizardForm::TInstallWizardForm(jobs::TServerInfo& Server, QWidget* Parent)
    : TWizardForm(msg::kTopicInstall, Parent), FServer(Server) {
  setObjectName(QStringLiteral("InstallWizardForm"));
  setWindowTitle(msg::kInstallWizardCaption);
  FServicePage = AddPage(BuildServicePage(), msg::kServicePageTitle);
  FSQLPage = AddPage(BuildSQLPage(), msg::kSQLPageTitle);
  AddSummaryPage(msg::kInstallConfirmTitle);
  resize(520, 400);
}

QWidget* TInstallWizardForm::BuildServicePage() {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(msg::kServicePrompt, page));
  // Both radio buttons share the page as parent, so Qt makes them mutually exclusive.
  RadioButtonBuiltInAccount = NamedRadio(page, QStringLiteral("Built-in account"), "RadioButtonBuiltInAccount");
  ComboBoxAccount = new QComboBox(page);
  ComboBoxAccount->setObjectName(QStringLiteral("ComboBoxAccount"));
  // CheckServiceAccount casts the current index straight to TBuiltInAccount, so the order of these
  // items decides which built-in account is picked.
  ComboBoxAccount->addItems({QStringLiteral("Local System"), QStringLiteral("Local Service"),
                             QStringLiteral("Network Service")});
  RadioButtonThisAccount = NamedRadio(page, QStringLiteral("This account"), "RadioButtonThisAccount");
  LabelServiceAccountName = new QLabel(QStringLiteral("Account name:"), page);
  EditServiceAccountName = NamedEdit(page, "EditServiceAccountName");
  LabelServicePassword = new QLabel(QStringLiteral("Password:"), page);
  EditServicePassword = NamedEdit(page, "EditServicePassword", true);
  auto* builtIn = new QHBoxLayout();
  builtIn->addWidget(RadioButtonBuiltInAccount);
  builtIn->addWidget(ComboBoxAccount, 1);
  layout->addLayout(builtIn);
  layout->addWidget(RadioButtonThisAccount);
  auto* typed = new QFormLayout();
  typed->addRow(LabelServiceAccountName, EditServiceAccountName);
  typed->addRow(LabelServicePassword, EditServicePassword);
  layout->addLayout(typed);
  layout->addStretch(1);
  // toggled fires for the button being switched off as well as the one switched on, so connecting
  // both is harmless; the name edit also refreshes so the buttons follow the typed text.
  for (QRadioButton* radio : {RadioButtonBuiltInAccount, RadioButtonThisAccount})
    connect(radio, &QRadioButton::toggled, this, [this] { AccountChoiceChanged(); });
  connect(EditServiceAccountName, &QLineEdit::textChanged, this, [this] { AccountChoiceChanged(); });
  return page;
}

QWidget* TInstallWizardForm::BuildSQLPage() {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(msg::kSQLPrompt, page));
  auto* account = new QHBoxLayout();
  EditWinLogonAccount = NamedEdit(page, "EditWinLogonAccount");
  // Shown only for reference: EnterPage fills it with the chosen service account when the SQL page
  // is entered.
  EditWinLogonAccount->setEnabled(false);
  RadioButtonWindowsAuthentication =
      NamedRadio(page, QStringLiteral("Windows authentication"), "RadioButtonWindowsAuthentication");
  account->addWidget(RadioButtonWindowsAuthentication);
  account->addWidget(EditWinLogonAccount, 1);
  layout->addLayout(account);
  RadioButtonSQLServerAuthentication =
      NamedRadio(page, QStringLiteral("SQL Server authentication"), "RadioButtonSQLServerAuthentication");
  layout->addWidget(RadioButtonSQLServerAuthentication);
  LabelSQLLoginName = new QLabel(QStringLiteral("Account Name:"), page);
  EditSQLLoginName = NamedEdit(page, "EditSQLLoginName");
  LabelSQLPassword = new QLabel(QStringLiteral("Password:"), page);
  EditSQLPassword = NamedEdit(page, "EditSQLPassword", true);
  ButtonTest = new QPushButton(QStringLiteral("&Test"), page);
  ButtonTest->setObjectName(QStringLiteral("ButtonTest"));
  // Keeps Test from becoming the dialog's default button, so pressing Enter does not start a login
  // test.
  ButtonTest->setAutoDefault(false);
  auto* login = new QFormLayout();
  login->addRow(LabelSQLLoginName, EditSQLLoginName);
  login->addRow(LabelSQLPassword, EditSQLPassword);
  login->addRow(QString(), ButtonTest);
  layout->addLayout(login);
  layout->addStretch(1);
  for (QRadioButton* radio : {RadioButtonWindowsAuthentication, RadioButtonSQLServerAuthentication})
    connect(radio, &QRadioButton::toggled, this, [this] { AuthenticationChoiceChanged(); });
  connect(EditSQLLoginName, &QLineEdit::textChanged, this, [this] { AuthenticationChoiceChanged(); });
  connect(ButtonTest, &QPushButton::clicked, this, [this] { ButtonTestClick(); });
  return page;
}

// Resets both choices each time the wizard is shown. The handlers are called directly because
// setChecked on a radio that is already checked emits no toggled signal, yet the enabling must
// still match the choice.
void TInstallWizardForm::showEvent(QShowEvent* Event) {
  RadioButtonBuiltInAccount->setChecked(true);
  RadioButtonWindowsAuthentication->setChecked(true);
  AccountChoiceChanged();
  AuthenticationChoiceChanged();
  TWizardForm::showEvent(Event);
}

void TInstallWizardForm::AccountChoiceChanged() {
  const bool typed = RadioButtonThisAccount->isChecked();
  ComboBoxAccount->setEnabled(!typed);
  for (QWidget* control : {static_cast<QWidget*>(LabelServiceAccountName), static_cast<QWidget*>(EditServiceAccountName),
                           static_cast<QWidget*>(LabelServicePassword), static_cast<QWidget*>(EditServicePassword)})
    control->setEnabled(typed);
  UpdateButtons();
}

void TInstallWizardForm::AuthenticationChoiceChanged() {
  const bool sqlLogin = RadioButtonSQLServerAuthentication->isChecked();
  for (QWidget* control : {static_cast<QWidget*>(LabelSQLLoginName), static_cast<QWidget*>(EditSQLLoginName),
                           static_cast<QWidget*>(LabelSQLPassword), static_cast<QWidget*>(EditSQLPassword)})
    control->setEnabled(sqlLogin);
  // Test needs a SQL login with a name typed; the password may be empty.
  ButtonTest->setEnabled(sqlLogin && !EditSQLLoginName->text().isEmpty());
  UpdateButtons();
}

bool TInstallWizardForm::CanLeavePage(int Index) const {
  // A disabled name edit means a built-in account or Windows authentication was chosen, so no name
  // is needed. For example, "This account" with an empty name keeps the user on the page.
  if (Index == FServicePage) return !EditServiceAccountName->isEnabled() || !EditServiceAccountName->text().isEmpty();
  if (Index == FSQLPage) return !EditSQLLoginName->isEnabled() || !EditSQLLoginName->text().isEmpty();
  return true;
}

// The checks belong to the page being left. Entering the SQL page validates the service account,
// and entering the confirmation page tests the SQL login; throwing TStayOnPage keeps the wizard
// where it was.
void TInstallWizardForm::EnterPage(int Index) {
  if (Index == FSQLPage) {
    if (!CheckServiceAccount()) throw TStayOnPage();
    EditWinLogonAccount->setText(Q(FServiceAccount));
  } else if (Index == LastPage()) {
    if (!TestSQLLogin()) throw TStayOnPage();
  }
}

bool TInstallWizardForm::CheckServiceAccount() {
  // Wipes any earlier password first, so a built-in account leaves no service password behind.
  Forget(FServicePassword);
  if (RadioButtonBuiltInAccount->isChecked()) {
    FServiceAccount = BuiltInServiceAccount(static_cast<TBuiltInAccount>(ComboBoxAccount->currentIndex()));
    return true;
  }
  FServiceAccount = UnixAccountName(S(EditServiceAccountName->text()));
  FServicePassword = S(EditServicePassword->text());
  std::string version;
  {
    // The version is copied out under the server's lock, so the lock is not held during the slow
    // server call that follows.
    const std::lock_guard<std::mutex> lock(FServer.DataLock());
    version = FServer.FServerProperties.ProductVersion;
  }
  std::string problem;
  {
    const TBusyCursor busy;
    problem = ServerAccountProblem(FServer.ConnectionProperties(), version, FServiceAccount);
  }
  // An empty problem string means the server accepted the account. Otherwise the user may still go
  // on by answering Yes.
  if (problem.empty()) return true;
  const QString question = msg::kAccountNotValidated + Q(problem) + QStringLiteral("\n\n") + msg::kContinueQuestion;
  return AskUser(this, QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool TInstallWizardForm::TestSQLLogin() {
  Forget(FSQLPassword);
  // Windows authentication leaves FSQLLogin empty, and BuildSummary shows an empty login as
  // Windows authentication.
  FSQLLogin.clear();
  if (RadioButtonWindowsAuthentication->isChecked()) return true;
  FSQLLogin = S(EditSQLLoginName->text());
  FSQLPassword = S(EditSQLPassword->text());
  std::string problem;
  {
    const TBusyCursor busy;
    problem = SQLLoginProblem(FServer.ConnectionProperties(), FSQLLogin, FSQLPassword);
  }
  if (problem.empty()) return true;
  ShowError(this, Q(problem));
  return false;
}

// Reuses the same check as leaving the page, so a successful test also stores the login and
// password.
void TInstallWizardForm::ButtonTestClick() {
  if (TestSQLLogin()) AskUser(this, QMessageBox::Information, windowTitle(), msg::kLoginIsSysadmin, QMessageBox::Ok);
}

std::vector<jobs::TSetupSwitch> TInstallWizardForm::BuildSetupSwitches() const {
  std::string instance;
  {
    // The instance name is copied under the server's lock; the switches are built after the lock
    // is released.
    std::lock_guard lock(FServer.DataLock());
    instance = FServer.FServerProperties.InstanceName;
  }
  return console::BuildSetupSwitches(instance, FServiceAccount, FSQLLogin);
}

// The task gets a pointer to the server the wizard refers to. The passwords are copied before they
// are wiped, so each one remains only in the task.
void TInstallWizardForm::FillTask(jobs::TServiceInfo& Task) {
  Task.FServer = &FServer;
  Task.FSetupSwitches = BuildSetupSwitches();
  Task.FServicePassword = FServicePassword;
  Task.FSQLPassword = FSQLPassword;
  Forget(FServicePassword);
  Forget(FSQLPassword);
}

void TInstallWizardForm::BuildSummary(QTextEdit* Summary) {
  std::string fromVersion;
  {
    // Reads the installed service version under the server's lock for the "from" line; the "to"
    // version comes from this program.
    const std::lock_guard<std::mutex> lock(FServer.DataLock());
    fromVersion = FServer.FServiceProperties.Version;
  }
  AddSummaryLine(Summary, msg::kSummaryGeneral, true);
  AddSummaryLine(Summary, msg::kSummarySQLServer + Q(FServer.GetDisplayName()), false);
  AddSummaryLine(Summary, msg::kSummaryFromVersion + Q(fromVersion), false);
  AddSummaryLine(Summary, msg::kSummaryToVersion + Q(jobs::GetProgramVersion(true)), false);
  AddSummaryLine(Summary, QString(), false);
  AddSummaryLine(Summary, msg::kSummaryLoginInformation, true);
  AddSummaryLine(Summary, msg::kSummaryServiceAccount + Q(FServiceAccount), false);
  AddSummaryLine(Summary,
                 msg::kSummarySQLLogin + (FSQLLogin.empty() ? msg::kSummaryWindowsAuthentication : Q(FSQLLogin)), false);
}

}  // namespace console::gui
