/*
 * Builds the two-tab dialog for adding or editing a server and moves connection settings between
 * its controls and a TConnectionProperties. Prepare resets every control for a new server and
 * fills the group list from the main tree. LoadConnection runs Prepare, copies in a stored
 * server's settings and switches to edit mode, and SaveConnection writes the controls back.
 * ButtonOKClick checks the name, duplicates and login before accepting and records the chosen
 * group, and showEvent locks the name when editing. The server-name list loads once, on the first
 * drop-down.
 */
#include "console/gui/dialogs/AddServerForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>

#include "console/gui/widgets/Help.h"
#include "console/gui/widgets/Messages.h"
#include "console/gui/widgets/Seams.h"
#include "jobs/sql/OdbcConnectionText.h"

namespace console::gui {
namespace {

// These start values are given to the edits and restored by Prepare.
constexpr int kDefaultPacketSize = 4096;
constexpr int kDefaultConnectionTimeOut = 15;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Asks for its items just before its list opens.
class TDropDownComboBox : public QComboBox {
 public:
  explicit TDropDownComboBox(std::function<void()> OnDropDown, QWidget* Parent)
      : QComboBox(Parent), FOnDropDown(std::move(OnDropDown)) {}
  // The callback runs before every opening; FillServerNames makes each call after the first do
  // nothing.
  void showPopup() override {
    FOnDropDown();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> FOnDropDown;
};

// The spin box accepts only 0 to Maximum; a Start outside that range is clamped by setValue.
QSpinBox* NumberEdit(const QString& Name, int Maximum, int Start, QWidget* Parent) {
  auto* edit = new QSpinBox(Parent);
  edit->setObjectName(Name);
  edit->setRange(0, Maximum);
  edit->setValue(Start);
  return edit;
}

// A number edit and its unit on one row.
QHBoxLayout* WithUnit(QSpinBox* Edit, const QString& Unit) {
  auto* row = new QHBoxLayout();
  row->addWidget(Edit);
  row->addWidget(new QLabel(Unit));
  row->addStretch();
  return row;
}

}  // namespace

TAddServerForm::TAddServerForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("AddServerForm"));
  setWindowTitle(msg::kAddServerCaption);
  BindHelpKey(this, msg::kTopicAddingServers);
  setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);
  resize(447, 457);
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->addTab(NewGeneralPage(), QStringLiteral("General"));
  PageControl->addTab(NewConnectionPage(), QStringLiteral("Connection Properties"));
  layout->addWidget(PageControl, 1);
  auto* buttons = new QHBoxLayout();
  ButtonOK = new QPushButton(QStringLiteral("&OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  buttons->addStretch();
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonCancel);
  layout->addLayout(buttons);
  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* TAddServerForm::NewGeneralPage() {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  auto* server = new QGroupBox(QStringLiteral("SQL Server"), page);
  auto* serverLayout = new QFormLayout(server);
  ComboBoxServerName = new TDropDownComboBox([this] { FillServerNames(); }, server);
  ComboBoxServerName->setObjectName(QStringLiteral("ComboBoxServerName"));
  ComboBoxServerName->setEditable(true);
  // NoInsert: pressing Enter on typed text does not add it to the list.
  ComboBoxServerName->setInsertPolicy(QComboBox::NoInsert);
  serverLayout->addRow(QStringLiteral("Server name:"), ComboBoxServerName);
  RadioButtonWinLogin = new QRadioButton(QStringLiteral("&Windows  authentication"), server);
  RadioButtonWinLogin->setObjectName(QStringLiteral("RadioButtonWinLogin"));
  RadioButtonSQLLogin = new QRadioButton(QStringLiteral("&SQL Server  authentication"), server);
  RadioButtonSQLLogin->setObjectName(QStringLiteral("RadioButtonSQLLogin"));
  serverLayout->addRow(RadioButtonWinLogin);
  serverLayout->addRow(RadioButtonSQLLogin);
  LabelLoginID = new QLabel(QStringLiteral("Login name:"), server);
  EditLoginID = new QLineEdit(server);
  EditLoginID->setObjectName(QStringLiteral("EditLoginID"));
  serverLayout->addRow(LabelLoginID, EditLoginID);
  LabelPassword = new QLabel(QStringLiteral("Password:"), server);
  EditPassword = new QLineEdit(server);
  EditPassword->setObjectName(QStringLiteral("EditPassword"));
  EditPassword->setEchoMode(QLineEdit::Password);
  serverLayout->addRow(LabelPassword, EditPassword);
  CheckBoxSavePassword = new QCheckBox(QStringLiteral("&Remember password"), server);
  CheckBoxSavePassword->setObjectName(QStringLiteral("CheckBoxSavePassword"));
  serverLayout->addRow(QString(), CheckBoxSavePassword);
  layout->addWidget(server);

  auto* group = new QGroupBox(QStringLiteral("Group and alias"), page);
  auto* groupLayout = new QFormLayout(group);
  ComboBoxExGroup = new QComboBox(group);
  ComboBoxExGroup->setObjectName(QStringLiteral("ComboBoxExGroup"));
  groupLayout->addRow(QStringLiteral("Group:"), ComboBoxExGroup);
  EditAlias = new QLineEdit(group);
  EditAlias->setObjectName(QStringLiteral("EditAlias"));
  groupLayout->addRow(QStringLiteral("Alias:"), EditAlias);
  layout->addWidget(group);
  layout->addStretch();

  // Both radios share one handler, which reads the checked state rather than which radio was
  // clicked.
  connect(RadioButtonWinLogin, &QRadioButton::clicked, this, [this] { RadioButtonWinLoginClick(); });
  connect(RadioButtonSQLLogin, &QRadioButton::clicked, this, [this] { RadioButtonWinLoginClick(); });
  // The alias follows the server name while it is typed.
  connect(ComboBoxServerName, &QComboBox::editTextChanged, this, [this](const QString& Text) { EditAlias->setText(Text); });
  return page;
}

QWidget* TAddServerForm::NewConnectionPage() {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  auto* network = new QGroupBox(QStringLiteral("Network"), page);
  auto* networkLayout = new QFormLayout(network);
  ComboBoxProtocol = new QComboBox(network);
  ComboBoxProtocol->setObjectName(QStringLiteral("ComboBoxProtocol"));
  ComboBoxProtocol->addItems({QStringLiteral("<Default>"), QStringLiteral("TCP/IP"), QStringLiteral("Named Pipes"),
                              QStringLiteral("Multi-Protocol (Windows RPC)")});
  networkLayout->addRow(QStringLiteral("Network protocol:"), ComboBoxProtocol);
  EditPacketSize = NumberEdit(QStringLiteral("EditPacketSize"), 32767, kDefaultPacketSize, network);
  networkLayout->addRow(QStringLiteral("Network packet size:"), WithUnit(EditPacketSize, QStringLiteral("bytes")));
  layout->addWidget(network);

  auto* connection = new QGroupBox(QStringLiteral("Connection"), page);
  auto* connectionLayout = new QFormLayout(connection);
  EditConnectionTimeOut = NumberEdit(QStringLiteral("EditConnectionTimeOut"), 32767, kDefaultConnectionTimeOut, connection);
  connectionLayout->addRow(QStringLiteral("Connection time-out:"),
                           WithUnit(EditConnectionTimeOut, QStringLiteral("seconds")));
  // The execution time-out starts at 0, which Prepare also restores.
  EditExecutionTimeOut = NumberEdit(QStringLiteral("EditExecutionTimeOut"), 32767, 0, connection);
  connectionLayout->addRow(QStringLiteral("Execution time-out:"), WithUnit(EditExecutionTimeOut, QStringLiteral("seconds")));
  ComboBoxEncryptConnection = new QComboBox(connection);
  ComboBoxEncryptConnection->setObjectName(QStringLiteral("ComboBoxEncryptConnection"));
  // In the order of jobs::EncryptMode.
  ComboBoxEncryptConnection->addItems({QStringLiteral("Mandatory"), QStringLiteral("Optional"), QStringLiteral("Strict")});
  // Each item's tip sits in its ToolTipRole data, and the slot below copies the current item's tip
  // to the whole combo box, so the tip follows the choice.
  const QString tips[] = {msg::kEncryptMandatoryTip, msg::kEncryptOptionalTip, msg::kEncryptStrictTip};
  for (int i = 0; i < 3; ++i) ComboBoxEncryptConnection->setItemData(i, tips[i], Qt::ToolTipRole);
  connect(ComboBoxEncryptConnection, &QComboBox::currentIndexChanged, this, [this](int Index) {
    ComboBoxEncryptConnection->setToolTip(ComboBoxEncryptConnection->itemData(Index, Qt::ToolTipRole).toString());
  });
  // Set by hand because addItems made index 0 current before the slot was connected, so no change
  // signal delivered its tip.
  ComboBoxEncryptConnection->setToolTip(msg::kEncryptMandatoryTip);
  connectionLayout->addRow(QStringLiteral("Encrypt connection:"), ComboBoxEncryptConnection);
  CheckBoxTrustServerCertificate = new QCheckBox(QStringLiteral("Trust server certificate"), connection);
  CheckBoxTrustServerCertificate->setObjectName(QStringLiteral("CheckBoxTrustServerCertificate"));
  connectionLayout->addRow(CheckBoxTrustServerCertificate);
  ButtonForgetCertificate = new QPushButton(msg::kForgetCertificate, connection);
  ButtonForgetCertificate->setObjectName(QStringLiteral("ButtonForgetCertificate"));
  connectionLayout->addRow(ButtonForgetCertificate);
  // This only marks the fingerprint for clearing; SaveConnection clears it, and Prepare resets the
  // mark.
  connect(ButtonForgetCertificate, &QPushButton::clicked, this, [this] {
    FForgetCertificate = true;
    ButtonForgetCertificate->setEnabled(false);
  });
  layout->addWidget(connection);
  layout->addStretch();
  // Only digits may be typed; backspace included, as the dialog has always done.
  for (QSpinBox* edit : {EditPacketSize, EditConnectionTimeOut, EditExecutionTimeOut}) edit->installEventFilter(this);
  return page;
}

bool TAddServerForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Eats typed printable characters except a single digit. For example, "5" passes and "a" or "-"
  // is eaten. Backspace (text "\b") is eaten too, while keys with empty text, such as the arrows,
  // pass.
  if (Event->type() == QEvent::KeyPress && qobject_cast<QSpinBox*>(Watched)) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    const QString text = key->text();
    const bool character = !text.isEmpty() && (text.at(0).isPrint() || key->key() == Qt::Key_Backspace);
    if (character && !(text.size() == 1 && text.at(0).isDigit())) return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

// The Windows radio is checked before RadioButtonWinLoginClick runs, so the login controls end
// disabled and cleared.
void TAddServerForm::Prepare(const jobs::TServerList& ServerList, TTreeNode* Node) {
  setWindowTitle(msg::kAddServerCaption);
  // setEditText emits editTextChanged, which empties the alias too; EditAlias->clear below repeats
  // this.
  ComboBoxServerName->setEditText(QString());
  RadioButtonWinLogin->setChecked(true);
  RadioButtonWinLoginClick();
  EditAlias->clear();
  ComboBoxProtocol->setCurrentIndex(0);
  EditPacketSize->setValue(kDefaultPacketSize);
  EditConnectionTimeOut->setValue(kDefaultConnectionTimeOut);
  EditExecutionTimeOut->setValue(0);
  // The combo's index equals the EncryptMode value, because the items follow that enum's order.
  ComboBoxEncryptConnection->setCurrentIndex(static_cast<int>(jobs::EncryptMode::Mandatory));
  CheckBoxTrustServerCertificate->setChecked(false);
  ButtonForgetCertificate->setEnabled(false);
  FForgetCertificate = false;
  // Re-enabled because showEvent disables the name field after an edit.
  ComboBoxServerName->setEnabled(true);
  ComboBoxExGroup->setEnabled(true);
  FEditMode = false;
  FAccepted = false;
  FSelectedNode = Node;
  FServerList = &ServerList;
  FGroupNode = nullptr;
  FillGroupCombo(Node);
}

// Lists the main tree's groups, indented four spaces per Level, with each item storing its node's
// address. With no Node the list stays empty and ButtonOKClick records nullptr, the top level.
void TAddServerForm::FillGroupCombo(TTreeNode* Node) {
  ComboBoxExGroup->clear();
  if (!Node) return;
  const TTreeNode* chosen = GetGroupNode(Node);
  for (TTreeNode* node : Node->Tree().DepthFirst()) {
    if (GetNodeKind(node) != nkGroup) continue;
    ComboBoxExGroup->addItem(QString(node->Level() * 4, QLatin1Char(' ')) + Q(node->Text()),
                             QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    if (node == chosen) ComboBoxExGroup->setCurrentIndex(ComboBoxExGroup->count() - 1);
  }
  // addItem made the first item current, so with no chosen group the index is reset to -1, which
  // OK reads as the top level.
  if (!chosen) ComboBoxExGroup->setCurrentIndex(-1);
}

void TAddServerForm::LoadConnection(const jobs::TServerList& ServerList, TTreeNode* Node,
                                    const jobs::TConnectionProperties& Properties) {
  // Prepare resets everything first, so FEditMode is set only at the end, after Prepare has
  // cleared it.
  Prepare(ServerList, Node);
  setWindowTitle(msg::kEditServerCaption);
  // This also sets the alias through editTextChanged; the stored alias overwrites it below.
  ComboBoxServerName->setEditText(Q(Properties.ServerName));
  (Properties.AuthenticationMode == 0 ? RadioButtonWinLogin : RadioButtonSQLLogin)->setChecked(true);
  EditLoginID->setText(Q(Properties.LoginName));
  CheckBoxSavePassword->setChecked(Properties.RememberPassword);
  // These are filled before RadioButtonWinLoginClick, which clears the login name, password and
  // remember box again for Windows authentication.
  EditPassword->setText(Q(Properties.Password));
  RadioButtonWinLoginClick();
  EditAlias->setText(Q(Properties.Alias));
  // The protocol is stored as its position in the combo.
  ComboBoxProtocol->setCurrentIndex(Properties.NetworkProtocol);
  EditPacketSize->setValue(Properties.NetworkPacketSize);
  EditConnectionTimeOut->setValue(Properties.ConnectionTimeOut);
  EditExecutionTimeOut->setValue(Properties.ExecutionTimeOut);
  ComboBoxEncryptConnection->setCurrentIndex(static_cast<int>(Properties.EncryptConnection));
  CheckBoxTrustServerCertificate->setChecked(Properties.TrustServerCertificate);
  // Forgetting is offered only when a fingerprint is stored.
  ButtonForgetCertificate->setEnabled(!Properties.CertificateFingerprint.empty());
  FEditMode = true;
}

void TAddServerForm::RadioButtonWinLoginClick() {
  // The login controls are enabled only for the login radio. Switching to Windows empties them,
  // but SaveConnection then leaves Properties.LoginName as it was.
  const bool sql = RadioButtonSQLLogin->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{LabelLoginID, LabelPassword, EditLoginID, EditPassword,
                                                           CheckBoxSavePassword})
    control->setEnabled(sql);
  if (sql) return;
  EditLoginID->clear();
  EditPassword->clear();
  CheckBoxSavePassword->setChecked(false);
}

void TAddServerForm::SaveConnection(jobs::TConnectionProperties& Properties) const {
  const std::string serverName = ComboBoxServerName->currentText().toStdString();
  // A certificate trusted for one server says nothing about another.
  if (serverName != Properties.ServerName || FForgetCertificate) Properties.CertificateFingerprint.clear();
  Properties.ServerName = serverName;
  if (RadioButtonWinLogin->isChecked()) {
    // Nothing of an SQL Server login is kept in the list but its name.
    Properties.AuthenticationMode = 0;
    Properties.Password.clear();
    Properties.RememberPassword = false;
  } else {
    Properties.AuthenticationMode = 1;
    Properties.LoginName = EditLoginID->text().toStdString();
    Properties.Password = EditPassword->text().toStdString();
    Properties.RememberPassword = CheckBoxSavePassword->isChecked();
  }
  Properties.Alias = EditAlias->text().toStdString();
  // This is the index into the protocol list, where 0 is "<Default>".
  Properties.NetworkProtocol = ComboBoxProtocol->currentIndex();
  Properties.NetworkPacketSize = EditPacketSize->value();
  Properties.ConnectionTimeOut = EditConnectionTimeOut->value();
  Properties.ExecutionTimeOut = EditExecutionTimeOut->value();
  Properties.EncryptConnection = static_cast<jobs::EncryptMode>(ComboBoxEncryptConnection->currentIndex());
  Properties.TrustServerCertificate = CheckBoxTrustServerCertificate->isChecked();
}

void TAddServerForm::FillServerNames() {
  // Runs once per dialog, not once per Prepare, so the loaded list is kept when the dialog is
  // reused.
  if (FServerNamesLoaded) return;
  FServerNamesLoaded = true;
  const QString typed = ComboBoxServerName->currentText();
  const QSignalBlocker quiet(ComboBoxServerName);  // the alias keeps what was typed
  for (const std::string& name : jobs::LocalInstanceNames(platform::KeyStore::Machine()))
    ComboBoxServerName->addItem(Q(name));
  // Adding items may make one current and change the text. Resetting to -1 and restoring typed
  // keeps the user's entry.
  ComboBoxServerName->setCurrentIndex(-1);
  ComboBoxServerName->setEditText(typed);
}

void TAddServerForm::ButtonOKClick() {
  // Every failed check shows a message and returns, leaving the dialog open and FAccepted false.
  const auto tell = [this](const QString& Text) {
    AskUser(this, QMessageBox::Information, windowTitle(), Text, QMessageBox::Ok);
  };
  QString name = ComboBoxServerName->currentText();
  if (name.isEmpty()) {
    ComboBoxServerName->setFocus();
    tell(msg::kEnterServerName);
    return;
  }
  // A lone "." becomes "(local)". For name "." with alias ".", both end as "(local)". With alias
  // "Dev", editTextChanged first sets "(local)", and the saved "Dev" then restores it.
  if (name == QStringLiteral(".")) {
    const QString alias = EditAlias->text();
    name = QStringLiteral("(local)");
    ComboBoxServerName->setEditText(name);
    EditAlias->setText(alias == QStringLiteral(".") ? name : alias);
  }
  // Duplicates are refused only when adding; in edit mode the name field is disabled anyway.
  if (!FEditMode && FServerList && FServerList->FindByName(name.toStdString())) {
    tell(msg::kServerRegistered.arg(name));
    return;
  }
  if (RadioButtonSQLLogin->isChecked() && EditLoginID->text().isEmpty()) {
    // The login name edit is on the first tab, so that tab is shown before the edit takes focus.
    PageControl->setCurrentIndex(0);
    EditLoginID->setFocus();
    tell(msg::kEnterLoginName);
    return;
  }
  const int item = ComboBoxExGroup->currentIndex();
  // The item data holds the address that FillGroupCombo stored; no selection gives nullptr, the
  // top level.
  FGroupNode = item >= 0 ? reinterpret_cast<TTreeNode*>(ComboBoxExGroup->itemData(item).value<quintptr>()) : nullptr;
  FAccepted = true;
  accept();
}

void TAddServerForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  PageControl->setCurrentIndex(0);
  ComboBoxServerName->setFocus();
  // Cleared on each showing, so a reused dialog does not report an earlier OK.
  FAccepted = false;
  // Editing keeps the server name fixed; Prepare enables it again for the next add.
  ComboBoxServerName->setEnabled(!FEditMode);
}

}  // namespace console::gui
