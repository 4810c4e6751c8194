// The server and group dialogs, the enabling rules of the main window's actions, and the
// commands on tree nodes in a main window whose server waits for its password (nothing
// connects).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "console/core/LocalSetting.h"
#include "console/core/WebPages.h"
#include "console/gui/dialogs/AddGroupForm.h"
#include "console/gui/dialogs/AddServerForm.h"
#include "console/gui/frame/InProgressForm.h"
#include "console/gui/dialogs/InfoForm.h"
#include "console/gui/frame/MainActions.h"
#include "console/gui/frame/MainWindow.h"
#include "console/gui/dialogs/PropertiesForm.h"
#include "console/gui/widgets/Seams.h"
#include "console/gui/frame/ServerTreeModel.h"
#include "console/gui/frame/ServerTreeView.h"
#include "console/gui/frame/ServerViews.h"
#include "console/core/ServerListFile.h"
#include "console/tests/gui/TestTask.h"
#include "platform/Files.h"
#include "platform/KeyStore.h"

namespace console::gui {
namespace {

std::string Utf16(const std::string& Ascii) {
  // The text is written as UTF-16 little-endian: the byte-order mark, then each ASCII byte
  // followed by a zero byte. For example, "SQL" becomes FF FE 53 00 51 00 4C 00.
  std::string bytes = "\xFF\xFE";
  for (char c : Ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// Two groups, the second inside the first, and a server that waits for its password.
const char* const kServerList =
    R"(<ServerList><Server Name="Servers" Level="0" Type="Group"/><Server Name="Production" Level="1" Type="Group"/>)"
    R"(<Server Name="SQL07" Level="1" ID="{7}"><ServerName>SQL07</ServerName><AuthenticationMode>1</AuthenticationMode>)"
    R"(<LoginName>sa</LoginName><RememberPassword>False</RememberPassword></Server></ServerList>)";

void Type(QComboBox* Box, const QString& Text) {
  // The edit's text is selected first so that the typed Text replaces it key by key, firing the
  // same edit signals as typing does. An empty Text types nothing and leaves the old text in
  // place.
  Box->lineEdit()->selectAll();
  QTest::keyClicks(Box->lineEdit(), Text);
}

// How many message boxes were answered from the queue so far.
int Asked() { return static_cast<int>(AnsweredTexts().size()); }

TEST(AddServerFormTest, ADotBecomesLocalAndTheAliasFollowsTheNameUntilTheNameChangesAgain) {
  jobs::TServerList servers;
  TAddServerForm form;
  // There is no tree node to take a group from, so the server goes to the top level and FGroupNode
  // stays nullptr.
  form.Prepare(servers, nullptr);
  form.show();
  Type(form.ComboBoxServerName, "SQL0");
  // Until it is edited, the alias copies each change of the name.
  EXPECT_EQ(form.EditAlias->text(), "SQL0");
  form.EditAlias->setText("Reports");
  EXPECT_EQ(form.EditAlias->text(), "Reports");
  // The alias was set by hand to "Reports", yet a new name still overwrites it.
  Type(form.ComboBoxServerName, ".");
  EXPECT_EQ(form.EditAlias->text(), ".");
  form.RadioButtonSQLLogin->click();
  form.EditLoginID->setText("sa");
  QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
  ASSERT_TRUE(form.Accepted());
  jobs::TConnectionProperties properties;
  form.SaveConnection(properties);
  // On OK, a name of "." is stored as "(local)" in both the name and the alias.
  EXPECT_EQ(properties.ServerName, "(local)");
  EXPECT_EQ(properties.Alias, "(local)");
  EXPECT_EQ(form.FGroupNode, nullptr);  // no tree: the top level
}

TEST(AddServerFormTest, TheChecksOfOkKeepTheDialogOpenWithTheirMessages) {
  jobs::TServerList servers;
  jobs::TConnectionProperties registered;
  registered.ServerName = "SQL01";
  servers.Add("{1}")->SetConnectionProperties(registered);
  TAddServerForm form;
  form.Prepare(servers, nullptr);
  form.show();
  const struct {
    const char* Name;
    bool SqlLogin;
    const char* Login;
    const char* Message;  // nullptr: accepted
  } cases[] = {
      {"", false, "", "Please enter server name!"},
      {"sql01 ", false, "", "The server sql01  is already registered."},
      {"SQL02", true, "", "Please enter login name!"},
      {"SQL02", true, "sa", nullptr},
  };
  for (const auto& c : cases) {
    Type(form.ComboBoxServerName, c.Name);
    // Type with an empty Text leaves the old name in place, so the name is cleared here.
    if (std::string(c.Name).empty()) form.ComboBoxServerName->setEditText("");
    (c.SqlLogin ? form.RadioButtonSQLLogin : form.RadioButtonWinLogin)->click();
    form.EditLoginID->setText(c.Login);
    const int before = Asked();
    // An answer is queued only when a message box is expected, and the count before the click
    // shows that exactly one box was answered.
    if (c.Message) SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
    EXPECT_EQ(form.Accepted(), c.Message == nullptr) << c.Name;
    if (c.Message) {
      ASSERT_EQ(Asked(), before + 1) << c.Name;
      EXPECT_EQ(AnsweredTexts().last(), c.Message);
      EXPECT_TRUE(form.isVisible());
    }
  }

  // Editing skips the duplicate test.
  TAddServerForm edit;
  // LoadConnection puts the form in edit mode: the title changes, the name is locked, and OK
  // accepts even though SQL01 is in the list.
  edit.LoadConnection(servers, nullptr, registered);
  edit.show();
  EXPECT_EQ(edit.windowTitle(), "Edit SQL Server");
  EXPECT_FALSE(edit.ComboBoxServerName->isEnabled());
  QTest::mouseClick(edit.ButtonOK, Qt::LeftButton);
  EXPECT_TRUE(edit.Accepted());
}

TEST(AddServerFormTest, WindowsAuthenticationClearsTheStoredPasswordAndTheNumbersAndEncryptionRoundTrip) {
  jobs::TServerList servers;
  jobs::TConnectionProperties stored;
  stored.ServerName = "SQL03";
  stored.AuthenticationMode = 1;
  stored.LoginName = "backup";
  stored.Password = "secret";
  stored.RememberPassword = true;
  stored.NetworkPacketSize = 4096;
  stored.ConnectionTimeOut = 15;
  TAddServerForm form;
  form.LoadConnection(servers, nullptr, stored);
  form.show();
  EXPECT_EQ(form.EditPassword->text(), "secret");
  EXPECT_TRUE(form.CheckBoxSavePassword->isChecked());
  // Windows authentication empties and disables the login and password edits.
  form.RadioButtonWinLogin->click();
  EXPECT_TRUE(form.EditLoginID->text().isEmpty());
  EXPECT_TRUE(form.EditPassword->text().isEmpty());
  EXPECT_FALSE(form.EditLoginID->isEnabled());
  form.EditConnectionTimeOut->setValue(30);
  form.EditExecutionTimeOut->setValue(120);
  // The stored properties set no encryption, and the combo shows Mandatory for them.
  EXPECT_EQ(form.ComboBoxEncryptConnection->currentText(), "Mandatory");
  EXPECT_FALSE(form.CheckBoxTrustServerCertificate->isChecked());
  // Index 2 is Strict, which the save below confirms.
  form.ComboBoxEncryptConnection->setCurrentIndex(2);
  // Strict says what it can guarantee with a driver that has no TDS 8.0.
  EXPECT_TRUE(form.ComboBoxEncryptConnection->toolTip().contains("no TDS 8.0"));
  form.CheckBoxTrustServerCertificate->setChecked(true);
  // Only digits reach the number edits; backspace does nothing there.
  form.EditPacketSize->setFocus();
  // End then Backspace would shorten 4096 in an ordinary edit, and a typed "x" is rejected, so the
  // value must still be 4096.
  QTest::keyClick(form.EditPacketSize, Qt::Key_End);
  QTest::keyClick(form.EditPacketSize, Qt::Key_Backspace);
  QTest::keyClicks(form.EditPacketSize, "x");
  EXPECT_EQ(form.EditPacketSize->value(), 4096);
  QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
  ASSERT_TRUE(form.Accepted());
  // saved starts as a copy of stored, so the login name the form emptied still reads "backup"
  // after the save, while the password and the remember flag are cleared.
  jobs::TConnectionProperties saved = stored;
  form.SaveConnection(saved);
  EXPECT_EQ(saved.AuthenticationMode, 0);
  EXPECT_EQ(saved.Password, "");
  EXPECT_FALSE(saved.RememberPassword);
  EXPECT_EQ(saved.LoginName, "backup");
  EXPECT_EQ(saved.ConnectionTimeOut, 30);
  EXPECT_EQ(saved.ExecutionTimeOut, 120);
  EXPECT_EQ(saved.EncryptConnection, jobs::EncryptMode::Strict);
  EXPECT_TRUE(saved.TrustServerCertificate);

  TAddServerForm again;
  again.LoadConnection(servers, nullptr, saved);
  EXPECT_EQ(again.ComboBoxEncryptConnection->currentText(), "Strict");
  // A trusted certificate is kept through an edit, and forgotten on request.
  EXPECT_FALSE(again.ButtonForgetCertificate->isEnabled());
  saved.CertificateFingerprint = "AB:CD";
  again.LoadConnection(servers, nullptr, saved);
  jobs::TConnectionProperties kept = saved;
  again.SaveConnection(kept);
  EXPECT_EQ(kept.CertificateFingerprint, "AB:CD");
  ASSERT_TRUE(again.ButtonForgetCertificate->isEnabled());
  // Forgetting clears only the fingerprint. The trust flag, the authentication and the timeouts
  // loaded from saved stay as they were.
  again.ButtonForgetCertificate->click();
  again.SaveConnection(kept);
  EXPECT_EQ(kept.CertificateFingerprint, "");
  EXPECT_TRUE(again.CheckBoxTrustServerCertificate->isChecked());
  EXPECT_TRUE(again.RadioButtonWinLogin->isChecked());
  EXPECT_EQ(again.EditExecutionTimeOut->value(), 120);
}

TEST(AddServerFormTest, TheNameListOffersTheInstancesOfThisMachineAndTheGroupBoxTheTreesGroups) {
  QTemporaryDir keys;
  // The machine key store is pointed at a temporary folder through this variable, so the instance
  // names written next exist only for this test.
  setenv("ARKWELL_REGISTRY_DIR", keys.path().toUtf8().constData(), 1);
  const platform::RegistryKey names =
      *platform::KeyStore::Machine().OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL", true);
  // MSSQLSERVER is offered as "(local)", and a named instance as "(local)\" followed by its name.
  names.WriteString("MSSQLSERVER", "MSSQL.1");
  names.WriteString("E2E", "MSSQL.2");
  TServerTree tree;
  TTreeNode* servers = tree.Add(nullptr, "Servers", kImageGroup);
  TTreeNode* production = tree.Add(servers, "Production", kImageGroup);
  TTreeNode* server = tree.Add(production, "SQL07", jobs::kPictureServer);
  TTreeNode* database = tree.Add(server, "Sales", kImageFirstDatabase);
  jobs::TServerList list;
  TAddServerForm form;
  form.Prepare(list, database);
  form.show();
  // The group box lists the two groups of the tree, and the server and the database are not among
  // them.
  ASSERT_EQ(form.ComboBoxExGroup->count(), 2);
  EXPECT_EQ(form.ComboBoxExGroup->currentText().trimmed(), "Production");  // the database's grandparent
  Type(form.ComboBoxServerName, "typed");
  // Opening the list fills it with the instances, and the typed name remains the current text.
  form.ComboBoxServerName->showPopup();
  form.ComboBoxServerName->hidePopup();
  ASSERT_EQ(form.ComboBoxServerName->count(), 2);
  EXPECT_EQ(form.ComboBoxServerName->itemText(0), "(local)");
  EXPECT_EQ(form.ComboBoxServerName->itemText(1), "(local)\\E2E");
  EXPECT_EQ(form.ComboBoxServerName->currentText(), "typed");
  form.ComboBoxServerName->setCurrentIndex(1);
  EXPECT_EQ(form.EditAlias->text(), "(local)\\E2E");
  // Index 0 is the top group Servers, and accepting moves the choice into FGroupNode.
  form.ComboBoxExGroup->setCurrentIndex(0);
  form.RadioButtonSQLLogin->click();
  form.EditLoginID->setText("sa");
  QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
  ASSERT_TRUE(form.Accepted());
  EXPECT_EQ(form.FGroupNode, servers);
  unsetenv("ARKWELL_REGISTRY_DIR");
}

TEST(AddGroupFormTest, OkIsRefusedForANameTheChosenLevelHasInAnyLetterCase) {
  TServerTree tree;
  TTreeNode* servers = tree.Add(nullptr, "Servers", kImageGroup);
  TTreeNode* production = tree.Add(servers, "Production", kImageGroup);
  tree.Add(production, "Inner", kImageGroup);
  TTreeNode* server = tree.Add(servers, "SQL07", jobs::kPictureServer);
  TAddGroupForm form;
  form.Prepare(tree, server);
  form.show();
  // Prepared on a server node, the dialog offers a subgroup of that server's group, Servers.
  EXPECT_TRUE(form.RadioButtonSubLevel->isChecked());
  ASSERT_NE(form.TreeViewGroup->currentItem(), nullptr);
  EXPECT_EQ(form.TreeViewGroup->currentItem()->text(0), "Servers");  // the server's group
  EXPECT_EQ(form.TreeViewGroup->topLevelItem(0)->child(0)->child(0)->text(0), "Inner");
  const struct {
    const char* Name;
    bool TopLevel;
    bool Enabled;
  } cases[] = {{"", false, false},          {"Production", false, false}, {"production", false, false},
               {"Staging", false, true},    {"Inner", false, true},       {"SERVERS", true, false},
               {"Production", true, true}};
  for (const auto& c : cases) {
    (c.TopLevel ? form.RadioButtonTopLevel : form.RadioButtonSubLevel)->click();
    form.EditGroupName->setText(c.Name);
    EXPECT_EQ(form.ButtonOK->isEnabled(), c.Enabled) << c.Name << (c.TopLevel ? " at the top" : " below Servers");
  }
  form.RadioButtonSubLevel->click();
  form.EditGroupName->setText("Staging");
  QTest::mouseClick(form.ButtonOK, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.FParentNode, servers);
  EXPECT_EQ(form.GroupName(), "Staging");

  TServerTree empty;
  TAddGroupForm first;
  // An empty tree offers no groups, and the new group gets no parent, which puts it at the top
  // level.
  first.Prepare(empty, nullptr);
  first.show();
  EXPECT_EQ(first.TreeViewGroup->topLevelItemCount(), 0);
  first.EditGroupName->setText("New");
  QTest::mouseClick(first.ButtonOK, Qt::LeftButton);
  EXPECT_EQ(first.FParentNode, nullptr);
}

TEST(MainActionsTest, TheEnablingRulesFollowTheSelectionAndTheServers) {
  using R = std::map<QString, bool>;
  const struct {
    TActionContext Context;
    R Expected;
  } cases[] = {
      {{false, nkNone, false, false, 0, false, {}},
       R{{"actEdit", false}, {"actDelete", false}, {"actRefresh", false}, {"actProperties", false}, {"actBackup", false},
         {"actJobStart", false}}},
      {{true, nkGroup, false, false, 1, false, {}},
       R{{"actEdit", true}, {"actDelete", true}, {"actRefresh", false}, {"actProperties", false}, {"actBackup", true},
         {"actJobStart", false}}},
      {{true, nkServer, true, true, 1, false, {}},
       R{{"actEdit", true}, {"actDelete", true}, {"actRefresh", true}, {"actProperties", true}, {"actBackup", true},
         {"actJobStart", true}, {"actJobStop", true}}},
      {{true, nkServer, true, true, 1, true, {}}, R{{"actJobStart", false}, {"actJobStop", false}}},  // the agent tip shows
      // The Jobs view's current job: Start while it is idle, Stop while SQL Server Agent runs it.
      {{true, nkServer, true, true, 1, false, false}, R{{"actJobStart", true}, {"actJobStop", false}}},
      {{true, nkServer, true, true, 1, false, true}, R{{"actJobStart", false}, {"actJobStop", true}}},
      {{true, nkServer, true, true, 1, true, true}, R{{"actJobStart", false}, {"actJobStop", false}}},
      {{true, nkDatabase, true, false, 0, false, {}},
       R{{"actEdit", true}, {"actInstall", true}, {"actDelete", false}, {"actRefresh", true}, {"actProperties", true},
         {"actToolsReporting", false}, {"actJobStart", false}}},
  };
  for (const auto& c : cases) {
    const R rules = ActionRules(c.Context);
    for (const auto& [name, enabled] : c.Expected)
      EXPECT_EQ(rules.at(name), enabled) << name.toStdString() << " for kind " << int(c.Context.Kind);
  }
}

class TreeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key store for the user goes to a folder inside the temporary one, so no test touches the
    // real settings.
    setenv("ARKWELL_USER_CONFIG_DIR", FFolder.filePath("keys").toUtf8().constData(), 1);
    // Server.xml is written as UTF-16 with the two groups and SQL07. No password is stored for
    // SQL07, so it starts out waiting for one.
    platform::WriteFileAtomically(FFolder.filePath("Server.xml").toStdString(), Utf16(kServerList), 0600);
    WriteGettingStartedFlag(FFolder.filePath("LocalSetting.xml").toStdString(), false);
    FWindow = std::make_unique<TArkwellManagerForm>(FFolder.path());
    FWindow->show();
    // The window must finish its first activation, which loads the server list, before a test uses
    // the tree. The wait gives up after 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FWindow->FirstActivationDone(); }, 5000));
  }
  void TearDown() override {
    // The window is destroyed before the variable is unset, so nothing it does while closing reads
    // a different folder.
    FWindow.reset();
    unsetenv("ARKWELL_USER_CONFIG_DIR");
  }
  // Group is the top node Servers. Following the order of kServerList, item 0 under it is
  // Production and item 1 is SQL07.
  TTreeNode* Group() const { return FWindow->Tree().First(); }
  TTreeNode* Production() const { return Group()->Item(0); }
  TTreeNode* ServerNode() const { return Group()->Item(1); }
  // Runs Steps on the first visible window of type T once it shows.
  template <typename T>
  void WhenShown(std::function<void(T&)> Steps) {
    // The queued call runs from the event loop that the triggering action spins while its dialog
    // is open, so each test calls WhenShown before it triggers. Steps run on the first matching
    // child that turns visible within 3 seconds.
    QTimer::singleShot(0, FWindow.get(), [this, Steps] {
      T* dialog = nullptr;
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            dialog = FWindow->findChild<T*>();
            return dialog && dialog->isVisible();
          },
          3000));
      Steps(*dialog);
    });
  }

  QTemporaryDir FFolder;
  std::unique_ptr<TArkwellManagerForm> FWindow;
};

TEST_F(TreeCommandsTest, AddGroupEditAndDragAndDropChangeTheTree) {
  TArkwellManagerForm& window = *FWindow;
  window.Tree().Select(Production());
  WhenShown<TAddGroupForm>([](TAddGroupForm& Dialog) {
    Dialog.EditGroupName->setText("Nightly");
    QTest::mouseClick(Dialog.ButtonOK, Qt::LeftButton);
  });
  // The action returns only after the dialog has closed, so the new group is already there and
  // selected.
  window.Actions().Action("actAddGroup")->trigger();
  ASSERT_EQ(Production()->Count(), 1);
  TTreeNode* nightly = Production()->Item(0);
  EXPECT_EQ(nightly->Text(), "Nightly");
  EXPECT_EQ(window.Tree().Selected(), nightly);

  // The server waits for its password: a double click opens the edit dialog.
  jobs::TServerInfo& server = *window.Servers().Items(0);
  ASSERT_EQ(server.State(), jobs::ssPasswordRequired);
  window.Tree().Select(ServerNode());
  WhenShown<TAddServerForm>([](TAddServerForm& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Edit SQL Server");
    EXPECT_EQ(Dialog.EditLoginID->text(), "sa");
    Dialog.EditAlias->setText("Seven");
    Dialog.EditPassword->setText("wrong");  // nothing answers on SQL07: the refresh fails
    QTest::mouseClick(Dialog.ButtonOK, Qt::LeftButton);
  });
  QString problem;  // the failed interactive refresh reports itself
  QTimer closer;
  // Every 50 ms the timer closes the problem report if it is showing, and records its title.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!InfoForm().isVisible()) return;
    problem = InfoForm().windowTitle();
    InfoForm().accept();
  });
  closer.start(50);
  // The signal is emitted directly, which stands for a double click on the server node in the
  // view.
  emit window.findChild<TServerTreeView*>()->NodeDoubleClicked(ServerNode());
  EXPECT_EQ(server.ConnectionProperties().Alias, "Seven");
  EXPECT_EQ(server.ConnectionProperties().Password, "wrong");
  // The refresh with the wrong password may take long to fail, so the wait allows up to a minute
  // for it to end and report.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.FRefreshing && !problem.isEmpty(); }, 60000));
  EXPECT_EQ(problem, "Server Problem with Seven");
  // The node's text follows the new alias.
  EXPECT_EQ(ServerNode()->Text(), "Seven");

  window.Tree().Select(ServerNode());
  // A drop onto the group the server is already in is refused, while a drop onto another group
  // moves it there.
  EXPECT_FALSE(window.DropSelectedOn(Group()));  // its own group
  EXPECT_TRUE(window.DropSelectedOn(nightly));
  EXPECT_EQ(nightly->Item(0)->Server(), &server);
  window.Tree().Select(Group());
  // A group cannot be dropped into its own subtree, and after the refusal Servers is still at the
  // top.
  EXPECT_FALSE(window.DropSelectedOn(nightly));  // into its own subtree
  EXPECT_EQ(Group()->Parent(), nullptr);
}

TEST_F(TreeCommandsTest, DeleteRefusesAServerWithARunningTaskThenDeletesItAndAGroupAfterAsking) {
  TArkwellManagerForm& window = *FWindow;
  jobs::TServerInfo& server = *window.Servers().Items(0);
  auto* task = static_cast<testing::TTestTask*>(server.FOperations->Add(std::make_unique<testing::TTestTask>(
      "SQL07", "Backup", std::vector<std::string>{"one"},
      std::vector<testing::TReportStep>{{0, jobs::psSuccessful, "done"}})));
  // The worker is held, so the task stays running until Release.
  task->HoldWorker = true;
  task->Execute();
  // Deleting the server, or the group that holds it, is refused with the same message, and the
  // server stays registered.
  for (TTreeNode* node : {ServerNode(), Group()}) {
    window.Tree().Select(node);
    SetNextAnswer(QMessageBox::Ok);
    window.Actions().Action("actDelete")->trigger();
    EXPECT_EQ(AnsweredTexts().last(), "SQL07 still has tasks running. Wait until they have ended, then delete it.");
    EXPECT_EQ(window.Servers().Count(), 1);
  }
  task->Release();
  auto* progress = dynamic_cast<TInProgressForm*>(task->ProgressForm());
  // The server is deleted only after both the worker and its progress form have ended. The wait
  // allows 5 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !task->IsWorkerRunning() && !progress->Running(); }, 5000));

  // A server is deleted without a question.
  jobs::TConnectionProperties other;
  other.ServerName = "SQL08";
  // AddServer selects the new node, so the delete that follows applies to SQL08.
  jobs::TServerInfo& second = window.AddServer(other, Production());
  EXPECT_EQ(window.Tree().Selected()->Server(), &second);
  int asked = Asked();
  window.Actions().Action("actDelete")->trigger();
  EXPECT_EQ(Asked(), asked);
  EXPECT_EQ(window.Servers().Count(), 1);
  EXPECT_EQ(Production()->Count(), 0);

  // A group asks first, naming what goes with it; Cancel keeps it, OK (here from the Delete
  // key in the tree) removes it with its servers, and Server.xml at once.
  window.Tree().Select(Production());
  SetNextAnswer(QMessageBox::Cancel);
  window.Actions().Action("actDelete")->trigger();
  // Production holds no server, so the question counts none. Cancel keeps the group.
  EXPECT_EQ(AnsweredTexts().last(), "Delete the group Production and all that it contains? No SQL Server registration "
                                    "and the groups within this group will be deleted.");
  window.Tree().Select(Group());
  SetNextAnswer(QMessageBox::Cancel);
  window.Actions().Action("actDelete")->trigger();
  // Servers holds SQL07, so this question counts one registration.
  EXPECT_EQ(AnsweredTexts().last(), "Delete the group Servers and all that it contains? 1 SQL Server registration "
                                    "and the groups within this group will be deleted.");
  EXPECT_EQ(window.Servers().Count(), 1);
  SetNextAnswer(QMessageBox::Ok);
  auto* tree = window.findChild<TServerTreeView*>();
  // The Delete key reaches the tree only in the active window.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Delete);
  EXPECT_EQ(window.Servers().Count(), 0);
  EXPECT_TRUE(window.Tree().Empty());
  TServerTree saved;
  // Server.xml is read back from disk to prove that the deletion was saved at once.
  LoadServerTree({}, saved, *platform::ReadWholeFile(FFolder.filePath("Server.xml").toStdString()));
  EXPECT_TRUE(saved.Empty());
}

// Server.xml as it is on disk now, as "text*parent" paths of its nodes.
std::vector<std::string> SavedPaths(const QTemporaryDir& Folder) {
  TServerListSink sink;
  std::vector<std::unique_ptr<jobs::TServerInfo>> servers;
  // Each server in the file gets a blank TServerInfo owned here. The refresh is a no-op, so
  // nothing tries to connect, and UI calls run at once.
  sink.AddServer = [&](const std::string&) { return servers.emplace_back(std::make_unique<jobs::TServerInfo>()).get(); };
  sink.StartRefresh = [](jobs::TServerInfo&) {};
  sink.CallOnUiThread = [](const std::function<void()>& Call) { Call(); };
  TServerTree saved;
  LoadServerTree(sink, saved, *platform::ReadWholeFile(Folder.filePath("Server.xml").toStdString()));
  std::vector<std::string> paths;
  // Each node is written as its path of texts joined by "*", from the node up to its top group, in
  // depth-first order.
  for (const TTreeNode* node : saved.DepthFirst()) paths.push_back(GetNodePath(node));
  saved.Clear();
  return paths;
}

TEST_F(TreeCommandsTest, AGroupIsRenamedInPlaceFromF2AndEditEachChangeIsSavedAtOnceAndThePathFollows) {
  TArkwellManagerForm& window = *FWindow;
  auto* tree = window.findChild<TServerTreeView*>();
  auto* path = window.findChild<QLabel*>("ImageSelectedPath");
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The editor the tree opened in place, once the last one has gone.
  const auto editorOf = [tree]() -> QLineEdit* {
    // Events are processed first, so an editor that was just closed is gone before the search for
    // a visible one.
    QApplication::processEvents();
    for (QLineEdit* edit : tree->findChildren<QLineEdit*>())
      if (edit->isVisible()) return edit;
    return nullptr;
  };
  window.Tree().Select(Production());
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_F2);
  QLineEdit* editor = editorOf();
  ASSERT_NE(editor, nullptr) << "F2 opens the name of the group";
  ASSERT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->text(), "Production");
  editor->selectAll();
  QTest::keyClicks(editor, "Live");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(editorOf(), nullptr);
  EXPECT_EQ(Production()->Text(), "Live");
  // The rename is in the file at once, and the paths of the nodes below the group follow it.
  EXPECT_EQ(SavedPaths(FFolder), (std::vector<std::string>{"Servers", "Live*Servers", "SQL07*Servers"}));

  // Edit (the menu's and the pop-up's) opens the same editor; a name the level has is refused.
  TTreeNode* other = window.Tree().Add(nullptr, "Test", kImageGroup);
  window.Tree().Select(other);
  // Adding a node with Tree().Add does not update the actions, so they are brought up to date
  // here.
  window.UpdateActions();
  ASSERT_TRUE(window.Actions().Action("actEdit")->isEnabled());
  EXPECT_TRUE(window.Actions().PopupMenuGroup->actions().contains(window.Actions().Action("actEdit")));
  window.Actions().Action("actEdit")->trigger();
  editor = editorOf();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "servers");
  SetNextAnswer(QMessageBox::Ok);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(editorOf(), nullptr);
  // "servers" matches the top group Servers without regard to case. The refusal is shown in a
  // message box, and the old name stays.
  EXPECT_EQ(AnsweredTexts().last(), "This level already has a group named servers.");
  EXPECT_EQ(other->Text(), "Test");
  // A group's own name in another case is accepted, with the spaces around it trimmed.
  EXPECT_TRUE(window.RenameGroup(*other, " TEST "));  // its own name in another case
  EXPECT_EQ(other->Text(), "TEST");

  // A drag moves the server and the path above the views with it; saved at once.
  window.Tree().Select(ServerNode());
  // The path above the views is drawn as a picture, so comparing its image shows whether the move
  // redrew it.
  const QImage before = path->pixmap().toImage();
  ASSERT_TRUE(window.DropSelectedOn(other));
  EXPECT_NE(path->pixmap().toImage(), before) << "the path shows the new group";
  EXPECT_EQ(SavedPaths(FFolder), (std::vector<std::string>{"Servers", "Live*Servers", "TEST", "SQL07*TEST"}));

  // The Edit SQL Server dialog shows the server's group and moves it to another.
  WhenShown<TAddServerForm>([](TAddServerForm& Dialog) {
    EXPECT_TRUE(Dialog.ComboBoxExGroup->isEnabled());
    EXPECT_EQ(Dialog.ComboBoxExGroup->currentText(), "TEST");
    // Group names in the combo are indented by four spaces for each level, so Live, below Servers,
    // is found with its spaces.
    Dialog.ComboBoxExGroup->setCurrentIndex(Dialog.ComboBoxExGroup->findText("    Live"));
    QTest::mouseClick(Dialog.ButtonOK, Qt::LeftButton);
  });
  QTimer closer;  // the refresh after the edit fails (nothing answers on SQL07) and says so
  bool reported = false;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!InfoForm().isVisible()) return;
    reported = true;
    InfoForm().accept();
  });
  closer.start(50);
  window.Actions().Action("actEdit")->trigger();
  // Production() now names Live, the first child of Servers, which holds the moved server. The
  // server is selected in its new place.
  ASSERT_EQ(Production()->Count(), 1);
  EXPECT_EQ(Production()->Item(0)->Server(), window.Servers().Items(0));
  EXPECT_EQ(window.Tree().Selected(), Production()->Item(0));
  EXPECT_EQ(SavedPaths(FFolder), (std::vector<std::string>{"Servers", "Live*Servers", "SQL07*Live*Servers", "TEST"}));
  // The refresh after the edit fails, because nothing answers on SQL07. The test waits up to a
  // minute for it to end and report.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Servers().Items(0)->FRefreshing && reported; }, 60000));
}

TEST_F(TreeCommandsTest, TheDeleteKeyInTheJobsGridAsksToDeleteTheCurrentJob) {
  TArkwellManagerForm& window = *FWindow;
  jobs::TServerInfo& server = *window.Servers().Items(0);
  auto job = std::make_unique<jobs::TBackupInfo>();
  job->BackupType = jobs::btFull;
  job->FJobSlots[0].FJobName = "Nightly full";
  job->FJobSlots[0].FJobID = "{J}";
  job->FJobSlots[0].FBackupType = jobs::btFull;
  {
    // The job list is changed under the server's data lock.
    std::lock_guard lock(server.DataLock());
    server.FJobs->Add(std::move(job));
  }
  window.Tree().Select(ServerNode());
  // Refreshing the views fills the Jobs grid from the server's job list.
  window.RefreshViews(true, jobs::rkAll);
  TGridView& grid = window.GridJobs();
  ASSERT_EQ(grid.Model().rowCount(), 1);
  grid.setCurrentIndex(grid.Model().index(0, 1));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  grid.setFocus();
  SetNextAnswer(QMessageBox::Cancel);
  const int asked = Asked();
  // The Delete key reaches the grid only in the active window. Going by the test's name, it asks
  // to delete the current job, and the queued Cancel keeps the job.
  QTest::keyClick(&grid, Qt::Key_Delete);
  ASSERT_EQ(Asked(), asked + 1);
  EXPECT_EQ(AnsweredTexts().last(), "Are you sure you want to delete the job Nightly full?");
}

TEST_F(TreeCommandsTest, TheIconOfAServerWithAProblemShowsTheHandAndAClickThereReportsIt) {
  TArkwellManagerForm& window = *FWindow;
  auto& view = *window.findChild<TServerTreeView*>();
  jobs::TServerInfo& server = *window.Servers().Items(0);
  server.SetState(jobs::ssError);
  server.FErrorText = "E0:Unable to connect";
  window.Tree().Select(ServerNode());
  view.expandAll();
  const QRect item = view.visualRect(FWindow->findChild<TServerTreeModel*>()->IndexOf(ServerNode()));
  // 8 pixels in from the item's left edge is over the icon, and 40 pixels in is over the text.
  const QPoint icon(item.left() + 8, item.center().y());
  const QPoint text(item.left() + 40, item.center().y());
  EXPECT_TRUE(view.IsOverNodeIcon(icon.x(), ServerNode()));
  EXPECT_FALSE(view.IsOverNodeIcon(text.x(), ServerNode()));
  QTest::mouseMove(view.viewport(), icon);
  // Over the icon of a server with a problem, the cursor becomes a hand and dragging is switched
  // off, so a press there reports the problem instead of starting a drag.
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(view.dragEnabled());
  QTest::mouseMove(view.viewport(), text);
  EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(view.dragEnabled());

  QString caption, detail;
  // The click on the icon does not return while the report is open, so the check and the close are
  // queued before the click.
  QTimer::singleShot(0, &window, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return InfoForm().isVisible(); }, 3000));
    caption = InfoForm().windowTitle();
    detail = InfoForm().MessageEdit->toPlainText();
    InfoForm().accept();
  });
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, icon);
  EXPECT_EQ(caption, "Server Problem with SQL07");
  EXPECT_EQ(detail, "E0:Unable to connect");
  caption.clear();
  // A click on the text selects the node without opening a report.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, text);  // on the text: no report
  EXPECT_TRUE(caption.isEmpty());
}

TEST_F(TreeCommandsTest, HomePageAndSupportOpenTheAddressesOfTheSettings) {
  QStringList opened;
  // Addresses are collected here instead of opened. The opener is reset at the end.
  SetUrlOpener([&](const QUrl& Url) {
    opened << Url.toString();
    return true;
  });
  FWindow->Actions().Action("actHelpHomePage")->trigger();
  const platform::RegistryKey key = *platform::KeyStore::User().OpenKey(kWebPagesKey, true);
  // A SupportURL value in the user's key store replaces the default address for Support.
  key.WriteString("SupportURL", "https://support.example/arkwell");
  FWindow->Actions().Action("actHelpSupport")->trigger();
  // HomePageURL is written as a number, not a text, so the home page keeps its default.
  key.WriteInteger("HomePageURL", 7);  // not a text: the default stays
  FWindow->Actions().Action("actHelpHomePage")->trigger();
  SetUrlOpener({});
  EXPECT_EQ(opened, (QStringList{kDefaultHomePage, "https://support.example/arkwell", kDefaultHomePage}));
}

TEST_F(TreeCommandsTest, PropertiesOfAServerNodeHideTheDatabaseCategory) {
  FWindow->Tree().Select(ServerNode());
  FWindow->Actions().Action("actProperties")->trigger();
  EXPECT_TRUE(PropertiesForm().isVisible());
  EXPECT_EQ(PropertiesForm().Value(kServerCategory, "Name"), "SQL07");
  // The Properties form shows the server's name, and for a server node the database category is
  // hidden.
  EXPECT_FALSE(PropertiesForm().CategoryVisible(kDatabaseCategory));
  PropertiesForm().hide();
}

}  // namespace
}  // namespace console::gui
