/*
 * The options dialog for one SQL Server at a time. Choosing a server in the combo copies its
 * options into the controls of three tabs, taking the server's data lock while it reads them.
 * Apply or OK reads the controls into a copy of those options and sends it with SendOptions.
 * UpdateControls runs after each relevant change and keeps enabled states and the validity of OK
 * and Apply in step with the chosen server and the field texts. Test Email runs an agent call on a
 * worker thread and posts the answer back to the UI thread; FMailRunning allows only one test at a
 * time. TCountSpinBox is a count box whose text is its value, and its arrows keep the count
 * between 1 and Max.
 */
#include "console/gui/dialogs/OptionForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "console/core/ServerFolders.h"
#include "console/gui/widgets/Help.h"
#include "console/gui/dialogs/InputForms.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/widgets/Placement.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/widgets/UiThread.h"
#include "jobs/model/JobPassword.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/sql/SQLExecuteObject.h"
#include "jobs/sql/SQLModule.h"
#include "jobs/tasks/TaskSteps.h"
#include "jobs/util/SystemHelpers.h"

namespace console::gui {
namespace {

// The largest count the retention arrows reach. It is also the box's starting value and what the
// box reads as when its text does not convert.
constexpr int kMaxRetention = 60;
constexpr int kMaxNumberDigits = 9;  // longer texts do not convert to an int

QLineEdit* NamedEdit(QWidget* Parent, const char* Name) {
  auto* edit = new QLineEdit(Parent);
  edit->setObjectName(QString::fromLatin1(Name));
  return edit;
}

// A label whose enabled state follows Field's.
QLabel* LabelFor(QWidget* Field, const QString& Text, const char* Name) {
  // The label is made as a child of Field's parent widget, so Field must already have a parent
  // when this runs. In BuildStorePage each field is made with the page as its parent.
  auto* label = new QLabel(Text, Field->parentWidget());
  label->setObjectName(QString::fromLatin1(Name));
  FollowEnabled(label, Field);
  return label;
}

QPushButton* NamedButton(QWidget* Parent, const QString& Caption, const char* Name) {
  auto* button = new QPushButton(Caption, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  return button;
}

// A box wide enough to show Text whole; a folder longer than kWidestTextBox scrolls.
constexpr int kWidestTextBox = 640;
// The text is measured in the edit's own font with 8 pixels added. The style then adds the frame
// and margins of a line edit, so the result is a whole box width, not just the text width.
int TextWidth(const QLineEdit* Edit, const QString& Text) {
  QStyleOptionFrame frame;
  frame.initFrom(Edit);
  const QSize text(Edit->fontMetrics().horizontalAdvance(Text) + 8, Edit->fontMetrics().height());
  return Edit->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, text, Edit).width();
}

// Typed characters other than digits are dropped.
void AcceptDigitsOnly(QLineEdit* Edit) {
  // The pattern accepts an empty text, so the box may be emptied while typing; ReadControls
  // rejects an empty port later.
  Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), Edit));
}

// A count as the options carry it: digits only, not empty, short enough to convert.
bool ConvertCount(const QString& Text, int& Value) {
  // Examples: "" gives false, "1234567890" (ten characters) gives false without being converted,
  // and "30" sets Value to 30.
  if (Text.isEmpty() || Text.size() > kMaxNumberDigits) return false;
  bool ok = false;
  Value = Text.toInt(&ok);
  return ok;
}

}  // namespace

// For Max 60 the width is that of "600", plus one scroll-bar extent for the arrows, plus 16
// pixels.
TCountSpinBox::TCountSpinBox(int Max, QWidget* Parent) : QAbstractSpinBox(Parent), FMax(Max) {
  // Wide enough for the largest count the arrows reach, and a digit more.
  setMinimumWidth(fontMetrics().horizontalAdvance(QString::number(Max) + QLatin1Char('0')) +
                  style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
}

// Writes the text directly with no range check, so LoadOptions can put a stored count above Max
// into the box.
void TCountSpinBox::setValue(int Value) { lineEdit()->setText(QString::number(Value)); }

// Text that is empty or does not convert reads as FMax. An empty box reads as 60, so only the down
// arrow works, and one step down gives 59.
int TCountSpinBox::value() const {
  int count = 0;
  return ConvertCount(lineEdit()->text(), count) ? count : FMax;
}

// Examples: text "75" with Max 60, stepped up, gives clamp(76, 1, 60) = 60. Text "0", stepped
// down, gives 1.
void TCountSpinBox::stepBy(int Steps) { setValue(std::clamp(value() + Steps, 1, FMax)); }

// Both checks go through value(), so text that does not convert counts as FMax and only the down
// arrow is enabled.
QAbstractSpinBox::StepEnabled TCountSpinBox::stepEnabled() const {
  StepEnabled enabled = StepNone;
  if (value() < FMax) enabled |= StepUpEnabled;
  if (value() > 1) enabled |= StepDownEnabled;
  return enabled;
}

// QChar::isDigit also accepts digits from other scripts; the check against '9' rejects those, so
// only ASCII 0–9 get through. Empty input is Acceptable. The cursor position is not used.
QValidator::State TCountSpinBox::validate(QString& Input, int&) const {
  for (const QChar c : Input)
    if (!c.isDigit() || c.unicode() > '9') return QValidator::Invalid;
  return QValidator::Acceptable;
}

// The tabs are added in the order whose indexes ShowHelp relies on. The closing UpdateControls
// runs with no server chosen, so the option controls start disabled while OK and Apply start
// enabled.
TOptionForm::TOptionForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("OptionForm"));
  setWindowTitle(msg::kOptionsCaption);
  BindHelpKey(this, [this] { ShowHelp(); });
  auto* layout = new QVBoxLayout(this);
  auto* serverRow = new QHBoxLayout();
  auto* serverLabel = new QLabel(QStringLiteral("SQL Server"), this);
  ComboBoxServer = new QComboBox(this);
  ComboBoxServer->setObjectName(QStringLiteral("ComboBoxServer"));
  serverRow->addWidget(serverLabel);
  serverRow->addWidget(ComboBoxServer, 1);
  layout->addLayout(serverRow);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->addTab(BuildFilePage(), QStringLiteral("File Management"));
  PageControl->addTab(BuildMailPage(), QStringLiteral("Email Setting"));
  PageControl->addTab(BuildStorePage(), QStringLiteral("Object Storage"));
  layout->addWidget(PageControl);
  layout->addLayout(BuildButtons());
  connect(ComboBoxServer, &QComboBox::currentIndexChanged, this, [this] { ServerChosen(); });
  UpdateControls();
}

// A std::thread that is destroyed while still joinable calls std::terminate. Joining here also
// means the worker, which captures this, has finished before the form goes away.
TOptionForm::~TOptionForm() {
  if (FMailThread.joinable()) FMailThread.join();
}

QWidget* TOptionForm::BuildFilePage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  form->addRow(new QLabel(QStringLiteral("<b>Default Backup Location</b>"), page));
  EditBackupFolder = NamedEdit(page, "EditBackupFolder");
  // Both boxes show the default file-name format, and a folder as long, whole.
  EditBackupFolder->setMinimumWidth(TextWidth(EditBackupFolder, msg::kDefaultFilenameFormat));
  ButtonBackupFolder = NamedButton(page, QStringLiteral("..."), "ButtonBackupFolder");
  auto* folderRow = new QHBoxLayout();
  folderRow->addWidget(EditBackupFolder, 1);
  folderRow->addWidget(ButtonBackupFolder);
  form->addRow(QStringLiteral("Backup folder"), folderRow);
  auto* nameRow = new QHBoxLayout();
  EditFilename = NamedEdit(page, "EditFilename");
  EditFilename->setMinimumWidth(TextWidth(EditFilename, msg::kDefaultFilenameFormat));
  ButtonReset = NamedButton(page, QStringLiteral("Reset"), "ButtonReset");
  nameRow->addWidget(EditFilename, 1);
  nameRow->addWidget(ButtonReset);
  form->addRow(QStringLiteral("Filename format"), nameRow);
  form->addRow(new QLabel(QStringLiteral("<b>SQL Server Backup History</b>"), page));
  CheckBoxDeleteHistory = new QCheckBox(msg::kDeleteHistory, page);
  CheckBoxDeleteHistory->setToolTip(msg::kDeleteHistoryPromise);
  CheckBoxDeleteHistory->setObjectName(QStringLiteral("CheckBoxDeleteHistory"));
  form->addRow(CheckBoxDeleteHistory);
  auto* retentionRow = new QHBoxLayout();
  LabelOlderThen = new QLabel(msg::kDeleteHistoryAge, page);
  // Retention spin box, capped at kMaxRetention and starting there.
  UpDownDeleteHistory = new TCountSpinBox(kMaxRetention, page);
  UpDownDeleteHistory->setObjectName(QStringLiteral("UpDownDeleteHistory"));
  UpDownDeleteHistory->setValue(kMaxRetention);
  // ReadControls reads the retention count from this edit's text, not from the spin box's value().
  EditDeleteHistory = UpDownDeleteHistory->Edit();
  EditDeleteHistory->setObjectName(QStringLiteral("EditDeleteHistory"));
  LabelOlderThen->setBuddy(UpDownDeleteHistory);
  ComboBoxDeleteHistory = new QComboBox(page);
  ComboBoxDeleteHistory->setObjectName(QStringLiteral("ComboBoxDeleteHistory"));
  ComboBoxDeleteHistory->addItems({QStringLiteral("Hours"), QStringLiteral("Days"), QStringLiteral("Weeks"),
                                   QStringLiteral("Months")});
  // The options store the unit as this index, not as the text. The order Hours, Days, Weeks,
  // Months is therefore the stored encoding, and index 1 (Days) is the default.
  ComboBoxDeleteHistory->setCurrentIndex(1);
  retentionRow->addWidget(LabelOlderThen);
  retentionRow->addWidget(UpDownDeleteHistory);
  retentionRow->addWidget(ComboBoxDeleteHistory);
  retentionRow->addStretch(1);
  form->addRow(retentionRow);
  // The log folder edit and its button stay hidden but still exist. LoadOptions fills this edit
  // and ReadControls writes it back, so LogFolder passes through unchanged.
  EditLogFolder = NamedEdit(page, "EditLogFolder");
  EditLogFolder->hide();
  ButtonLogFolder = NamedButton(page, QStringLiteral("..."), "ButtonLogFolder");
  ButtonLogFolder->hide();
  // FOptionControls are enabled only while a server is chosen. FRetentionControls also need the
  // delete-history box to be checked. The mail and store pages add their fields to FOptionControls
  // later.
  FOptionControls = {EditBackupFolder, ButtonBackupFolder, EditFilename, ButtonReset, CheckBoxDeleteHistory};
  FRetentionControls = {LabelOlderThen, UpDownDeleteHistory, ComboBoxDeleteHistory};
  connect(EditBackupFolder, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(EditFilename, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(ButtonBackupFolder, &QPushButton::clicked, this, [this] { BrowseFolder(EditBackupFolder); });
  connect(ButtonLogFolder, &QPushButton::clicked, this, [this] { BrowseFolder(EditLogFolder); });
  connect(ButtonReset, &QPushButton::clicked, this, [this] { EditFilename->setText(msg::kDefaultFilenameFormat); });
  connect(CheckBoxDeleteHistory, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  return page;
}

QWidget* TOptionForm::BuildMailPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  form->addRow(new QLabel(QStringLiteral("<b>Email Server Setting</b>"), page));
  MailServerEdit = NamedEdit(page, "MailServerEdit");
  MailPortEdit = NamedEdit(page, "MailPortEdit");
  // Port 25 is the standard SMTP port. LoadOptions replaces it with the server's value.
  MailPortEdit->setText(QStringLiteral("25"));
  AcceptDigitsOnly(MailPortEdit);
  MailAccountEdit = NamedEdit(page, "MailAccountEdit");
  MailPasswordEdit = NamedEdit(page, "MailPasswordEdit");
  MailPasswordEdit->setEchoMode(QLineEdit::Password);
  MailFromAddresEdit = NamedEdit(page, "MailFromAddresEdit");
  ButtonTestEmail = NamedButton(page, QStringLiteral("Test Email"), "ButtonTestEmail");
  form->addRow(QStringLiteral("Mail Server"), MailServerEdit);
  form->addRow(QStringLiteral("Port"), MailPortEdit);
  form->addRow(QStringLiteral("Account"), MailAccountEdit);
  form->addRow(QStringLiteral("Password"), MailPasswordEdit);
  form->addRow(QStringLiteral("Sent from"), MailFromAddresEdit);
  form->addRow(ButtonTestEmail);
  for (QWidget* control : {static_cast<QWidget*>(MailServerEdit), static_cast<QWidget*>(MailPortEdit),
                           static_cast<QWidget*>(MailAccountEdit), static_cast<QWidget*>(MailPasswordEdit),
                           static_cast<QWidget*>(MailFromAddresEdit)})
    FOptionControls.push_back(control);
  for (QLineEdit* edit : {MailServerEdit, MailAccountEdit, MailFromAddresEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(ButtonTestEmail, &QPushButton::clicked, this, [this] { TestEmailClicked(); });
  return page;
}

QWidget* TOptionForm::BuildStorePage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  form->addRow(new QLabel(QStringLiteral("<b>S3-Compatible Object Storage</b>"), page));
  auto* hint = new QLabel(msg::kStorePageHint, page);
  hint->setWordWrap(true);
  form->addRow(hint);
  EditS3Endpoint = NamedEdit(page, "EditS3Endpoint");
  EditS3Endpoint->setPlaceholderText(QStringLiteral("http://host:port"));
  EditS3Region = NamedEdit(page, "EditS3Region");
  EditS3AccessKey = NamedEdit(page, "EditS3AccessKey");
  EditS3SecretKey = NamedEdit(page, "EditS3SecretKey");
  EditS3SecretKey->setEchoMode(QLineEdit::Password);
  EditS3MemberPrefixes = NamedEdit(page, "EditS3MemberPrefixes");
  EditS3MemberPrefixes->setPlaceholderText(QStringLiteral("s3://bucket/prefix;..."));
  EditS3MemberPrefixes->setToolTip(msg::kMemberPrefixesHint);
  // Each row gets a named label whose enabled state follows its field.
  const struct {
    QLineEdit* Field;
    const char* Text;
    const char* Name;
  } rows[] = {{EditS3Endpoint, "Endpoint", "LabelS3Endpoint"},
              {EditS3Region, "Region", "LabelS3Region"},
              {EditS3AccessKey, "Access key", "LabelS3AccessKey"},
              {EditS3SecretKey, "Secret key", "LabelS3SecretKey"},
              {EditS3MemberPrefixes, "Members may use", "LabelS3MemberPrefixes"}};
  for (const auto& row : rows) {
    QLabel* label = LabelFor(row.Field, QString::fromLatin1(row.Text), row.Name);
    form->addRow(label, row.Field);
    // All five fields join FOptionControls, the secret key among them. UpdateControls then sets
    // the secret key's state a second time, after the loop.
    FOptionControls.push_back(row.Field);
  }
  // Typing or clearing an access key turns the secret key field on or off.
  connect(EditS3AccessKey, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  return page;
}

QLayout* TOptionForm::BuildButtons() {
  auto* row = new QHBoxLayout();
  ButtonOK = NamedButton(this, QStringLiteral("&OK"), "ButtonOK");
  ButtonOK->setDefault(true);
  ButtonCancel = NamedButton(this, QStringLiteral("&Cancel"), "ButtonCancel");
  ButtonApply = NamedButton(this, QStringLiteral("&Apply"), "ButtonApply");
  row->addStretch();
  row->addWidget(ButtonOK);
  row->addWidget(ButtonCancel);
  row->addWidget(ButtonApply);
  connect(ButtonOK, &QPushButton::clicked, this, [this] { OkClicked(); });
  // Cancel closes without sending. Apply sends and keeps the dialog open.
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonApply, &QPushButton::clicked, this, [this] { ApplyOptions(); });
  return row;
}

// The signal blocker stops clear, addItem and setCurrentIndex from each firing ServerChosen; it is
// called once, explicitly, below. A selected value of -1 leaves no server chosen, and the controls
// stay disabled.
void TOptionForm::LoadServers(const std::vector<jobs::TServerInfo*>& Servers, const std::string& ID) {
  int selected = -1;
  FItems = FillServerCombo(Servers, ID, &selected);
  const QSignalBlocker blocker(ComboBoxServer);
  ComboBoxServer->clear();
  for (const TComboItem& item : FItems) ComboBoxServer->addItem(QString::fromStdString(item.Caption));
  ComboBoxServer->setCurrentIndex(selected);
  ServerChosen();
  PageControl->setCurrentIndex(0);
}

// An index of -1 (nothing chosen), or one past FItems, gives nullptr. Every action checks for
// that.
jobs::TServerInfo* TOptionForm::CurrentServer() const {
  const int index = ComboBoxServer->currentIndex();
  if (index < 0 || index >= static_cast<int>(FItems.size())) return nullptr;
  return FItems[static_cast<size_t>(index)].Server;
}

// Options are copied into the controls while the server's data lock is held. With no server
// chosen, the controls keep their old values but are disabled.
void TOptionForm::ServerChosen() {
  if (jobs::TServerInfo* server = CurrentServer()) {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    LoadOptions(server->FOptions);
  }
  UpdateControls();
}

void TOptionForm::LoadOptions(const jobs::TOption& Options) {
  EditBackupFolder->setText(QString::fromStdString(Options.BackupFolder));
  EditFilename->setText(QString::fromStdString(Options.BackupFilename));
  // Boxes grow to show the loaded text whole, up to kWidestTextBox, and never shrink below their
  // current minimum. For example, a folder measuring 900 pixels gives min(900, 640) = 640, and
  // that is kept only if it exceeds the present minimum.
  for (QLineEdit* edit : {EditBackupFolder, EditFilename})
    edit->setMinimumWidth(std::max(edit->minimumWidth(), std::min(TextWidth(edit, edit->text()), kWidestTextBox)));
  EditLogFolder->setText(QString::fromStdString(Options.LogFolder));
  CheckBoxDeleteHistory->setChecked(Options.BackupDelete);
  // A stored count above kMaxRetention shows as it is, because setValue does not clamp.
  UpDownDeleteHistory->setValue(Options.BackupDeleteHours);
  ComboBoxDeleteHistory->setCurrentIndex(Options.BackupDeleteOptions);
  MailServerEdit->setText(QString::fromStdString(Options.SMTPServer));
  MailPortEdit->setText(QString::number(Options.SMTPPort));
  MailAccountEdit->setText(QString::fromStdString(Options.SMTPAccount));
  MailPasswordEdit->setText(QString::fromStdString(Options.SMTPPassword));
  MailFromAddresEdit->setText(QString::fromStdString(Options.SMTPSender));
  EditS3Endpoint->setText(QString::fromStdString(Options.S3Endpoint));
  EditS3Region->setText(QString::fromStdString(Options.S3Region));
  EditS3AccessKey->setText(QString::fromStdString(Options.S3AccessKey));
  EditS3MemberPrefixes->setText(QString::fromStdString(Options.S3MemberPrefixes));
  // The agent sends a placeholder in place of a stored key: the field never holds it.
  FSecretKeyStored = !Options.S3SecretKey.empty();
  EditS3SecretKey->clear();
}

void TOptionForm::UpdateControls() {
  const bool chosen = CurrentServer() != nullptr;
  for (QWidget* control : FOptionControls) control->setEnabled(chosen);
  for (QWidget* control : FRetentionControls) control->setEnabled(chosen && CheckBoxDeleteHistory->isChecked());
  // The test button needs a chosen server, a mail server name and no test already running.
  ButtonTestEmail->setEnabled(chosen && !MailServerEdit->text().isEmpty() && !FMailRunning);
  // A secret key belongs to an access key: without one the agent keeps none.
  const bool accessKey = !EditS3AccessKey->text().isEmpty();
  // This runs after the loop above, so it overrides that loop's setting for the secret key field.
  EditS3SecretKey->setEnabled(chosen && accessKey);
  EditS3SecretKey->setPlaceholderText(accessKey && FSecretKeyStored ? msg::kSecretKeyStored : QString());
  // With no server chosen, OK and Apply stay enabled: OkClicked then just accepts, and
  // ApplyOptions returns false.
  const bool valid = !chosen || (!IsInvalidBackupFolder(EditBackupFolder->text().toStdString()) &&
                                 !jobs::IsInvalidPathTemplate(EditFilename->text().toStdString()));
  ButtonOK->setEnabled(valid);
  ButtonApply->setEnabled(valid);
}

// Both counts are checked before anything is assigned, so a rejected form leaves Options
// untouched.
bool TOptionForm::ReadControls(jobs::TOption& Options) {
  int retention = 0;
  if (!ConvertCount(EditDeleteHistory->text(), retention)) {
    ShowError(this, msg::kNotAnInteger.arg(EditDeleteHistory->text()));
    return false;
  }
  int port = 0;
  // "70000" converts but fails the range check; "" fails conversion. Either way the port error is
  // shown.
  if (!ConvertCount(MailPortEdit->text(), port) || port < 1 || port > 65535) {
    ShowError(this, msg::kMailPortRange);
    return false;
  }
  Options.BackupFolder = EditBackupFolder->text().toStdString();
  Options.BackupFilename = EditFilename->text().toStdString();
  Options.LogFolder = EditLogFolder->text().toStdString();
  Options.BackupDelete = CheckBoxDeleteHistory->isChecked();
  Options.BackupDeleteHours = retention;
  Options.BackupDeleteOptions = ComboBoxDeleteHistory->currentIndex();
  Options.SMTPServer = MailServerEdit->text().toStdString();
  Options.SMTPPort = port;
  Options.SMTPAccount = MailAccountEdit->text().toStdString();
  Options.SMTPPassword = MailPasswordEdit->text().toStdString();
  Options.SMTPSender = MailFromAddresEdit->text().toStdString();
  // Only the object-storage fields are trimmed; the other texts are stored exactly as typed.
  Options.S3Endpoint = EditS3Endpoint->text().trimmed().toStdString();
  Options.S3Region = EditS3Region->text().trimmed().toStdString();
  Options.S3AccessKey = EditS3AccessKey->text().trimmed().toStdString();
  Options.S3MemberPrefixes = EditS3MemberPrefixes->text().trimmed().toStdString();
  // An empty access key also clears any stored secret key.
  if (Options.S3AccessKey.empty()) {
    Options.S3SecretKey.clear();
  } else if (!EditS3SecretKey->text().isEmpty()) {
    try {
      // A newly typed secret is sealed with the agent's public key from these same options. If
      // sealing throws, the error is shown and nothing is sent.
      Options.S3SecretKey = jobs::ProtectJobPassword(Options.FAgentPublicKey, EditS3SecretKey->text().toStdString());
    } catch (const std::exception& error) {
      ShowError(this, msg::kSecretKeyNotSealed.arg(QString::fromStdString(error.what())));
      return false;
    }
  }  // else the options keep what the agent sent: its placeholder keeps the stored key
  return true;
}

// The options are copied while the lock is held, and the copy is then edited with the lock
// released. That way ReadControls can show its error boxes without holding the lock, and fields
// this form does not show keep the server's values.
bool TOptionForm::ApplyOptions() {
  jobs::TServerInfo* server = CurrentServer();
  if (server == nullptr) return false;
  jobs::TOption edited;
  {
    const std::lock_guard<std::mutex> lock(server->DataLock());
    edited = server->FOptions;
  }
  if (!ReadControls(edited)) return false;
  // If sending fails, the dialog stays open with the edited values still in place.
  if (!server->SendOptions(edited)) return false;
  // After a successful send, the secret field is emptied again; its placeholder now tells whether
  // a key is stored.
  FSecretKeyStored = !edited.S3SecretKey.empty();
  EditS3SecretKey->clear();
  UpdateControls();
  return true;
}

void TOptionForm::BrowseFolder(QLineEdit* Edit) {
  jobs::TServerInfo* server = CurrentServer();
  if (server == nullptr) return;
  // Browsing starts at the folder in the edit. A cancelled browse leaves the text unchanged.
  if (const std::optional<std::string> folder = SelectServerFolder(this, *server, Edit->text().toStdString()))
    Edit->setText(QString::fromStdString(*folder));
}

void TOptionForm::OkClicked() {
  // With no server chosen the dialog closes at once; otherwise it closes only when the options
  // were applied.
  if (CurrentServer() == nullptr || ApplyOptions()) accept();
}

void TOptionForm::TestEmailClicked() {
  jobs::TServerInfo* server = CurrentServer();
  if (server == nullptr || FMailRunning) return;
  TSendToForm addressForm(this);
  // Asks for the recipient; a cancelled prompt sends nothing.
  if (addressForm.exec() != QDialog::Accepted) return;
  // The values as they stand in the controls, applied or not.
  const std::vector<std::string> arguments = {
      MailServerEdit->text().toStdString(),     MailAccountEdit->text().toStdString(),
      MailPasswordEdit->text().toStdString(),   MailFromAddresEdit->text().toStdString(),
      addressForm.EditAddress->text().toStdString(), MailPortEdit->text().toStdString()};
  // The connection properties are copied by value, so the worker never touches the server object.
  const jobs::TConnectionProperties connection = server->ConnectionProperties();
  // Any earlier test has already answered by now, because FMailRunning blocks a new one until
  // then. This join only collects that finished thread, since assigning to a joinable std::thread
  // would terminate.
  if (FMailThread.joinable()) FMailThread.join();
  FMailRunning = true;
  UpdateControls();
  FMailThread = std::thread([this, connection, arguments] {
    bool success = false;
    QString text;
    try {
      jobs::TSQLExecuteObject statement(connection);
      // The arguments follow the order built above: server, account, password, sender, recipient,
      // then the port as raw text.
      jobs::RunSQLTemplate(statement.Query(), jobs::AgentCall("TestMail", arguments), true);
      const jobs::TAgentReply reply = jobs::ReadAgentReply(statement.Query());
      success = reply.Success;
      text = QString::fromStdString(reply.Report);
    } catch (const std::exception& error) {
      text = QString::fromStdString(error.what());
    }
    // An exception's text becomes the failure message. The answer is handed to the UI thread
    // through PostToUiThread, together with this form.
    PostToUiThread([this, success, text] { TestMailAnswered(success, text); }, this);
  });
}

void TOptionForm::TestMailAnswered(bool Success, const QString& Text) {
  // Runs on the UI thread. Clearing the flag re-enables Test Email before the result is shown.
  FMailRunning = false;
  UpdateControls();
  if (Success)
    AskUser(this, QMessageBox::Information, windowTitle(), Text, QMessageBox::Ok);
  else
    ShowError(this, Text);
}

void TOptionForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Focus goes to OK only when the current values are valid.
  if (ButtonOK->isEnabled()) ButtonOK->setFocus();
}

void TOptionForm::ShowHelp() {
  // The tab index picks the help topic; the Object Storage tab (index 2) uses the file-management
  // topic.
  const int page = PageControl->currentIndex();
  if (page == 0) ShowHtmlHelp(this, HelpTopic(msg::kTopicFileManagement), HH_DISPLAY_TOPIC, 0);
  else if (page == 1) ShowHtmlHelp(this, HelpTopic(msg::kTopicMailOptions), HH_DISPLAY_TOPIC, 0);
  else if (page == 2) ShowHtmlHelp(this, HelpTopic(msg::kTopicFileManagement), HH_DISPLAY_TOPIC, 0);
}

}  // namespace console::gui
