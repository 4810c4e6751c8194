// The server folder browser against a real server: the stand-in, the extended procedure
// and the agent list and make the folders the test prepares on this machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console/gui/dialogs/InputForms.h"
#include "console/gui/dialogs/OpenFileForm.h"
#include "console/gui/widgets/Seams.h"
#include "jobs/server/ServerInfo.h"
#include "jobs/util/SystemHelpers.h"
#include "tests/e2e/EndToEndFixture.h"

namespace fs = std::filesystem;

namespace console::gui {
namespace {

QStringList ListedFiles(const TOpenFileForm& Form) {
  QStringList names;
  for (int i = 0; i < Form.ListView->topLevelItemCount(); ++i) names << Form.ListView->topLevelItem(i)->text(0);
  return names;
}

// The drive (mount point) node above Node.
const QTreeWidgetItem* DriveOf(const QTreeWidgetItem* Node) {
  while (Node->parent() != nullptr && Node->parent()->parent() != nullptr) Node = Node->parent();
  return Node;
}

// Answers the next new-folder dialog with Name once it is shown.
void AnswerInputForm(const QString& Name) {
  QTimer::singleShot(0, [Name] {
    TInputForm& form = InputForm();
    if (!form.isVisible()) return AnswerInputForm(Name);
    form.EditInput->setText(Name);
    form.btnOK->click();
  });
}

class OpenFileFormTest : public e2e::EndToEndFixture {
 protected:
  void SetUp() override {
    EndToEndFixture::SetUp();
    if (IsSkipped()) return;
    jobs::TConnectionProperties login;
    login.ServerName = "127.0.0.1," + std::to_string(Server().Port());
    login.AuthenticationMode = 1;
    login.LoginName = "sa";
    login.Password = Server().SaPassword();
    login.ConnectionTimeOut = 10;
    FServer.SetConnectionProperties(login);
    FBase = Folder("browse");
    fs::create_directories(FBase + "/a/b");
    fs::create_directories(FBase + "/a/q\"d'#");
    fs::create_directories(FBase + "/files/sub");
    for (const char* name : {"a.akb", "b.akb", "X.AKB", "c.txt", "x,\"y\".akb"})
      std::ofstream(FBase + "/files/" + name) << std::string(3000, 'x');
  }

  void Open(bool FileMode, const std::string& StartPath, bool MultiSelect = false) {
    FForm.Prepare(FServer, FileMode, MultiSelect, StartPath, fkBackupFiles);
    FForm.show();
    WaitIdle();
  }
  void WaitIdle() { ASSERT_TRUE(QTest::qWaitFor([this] { return !FForm.Busy(); }, 60000)); }
  const QTreeWidgetItem* Current() const { return FForm.TreeView->currentItem(); }
  size_t EntriesIn(const std::string& Folder) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()));
  }

  jobs::TServerInfo FServer;
  std::string FBase;
  TOpenFileForm FForm;
};

TEST_F(OpenFileFormTest, FolderModeOpensOnTheStartPathFromItsLongestMountPoint) {
  Open(false, FBase + "/a/b");
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->text(0), QStringLiteral("b"));
  EXPECT_EQ(FForm.GetFolderPath(Current()), FBase + "/a/b/");
  EXPECT_EQ(FForm.EditPath->text().toStdString(), FBase + "/a/b");
  EXPECT_TRUE(FForm.btnOK->isEnabled());
  EXPECT_TRUE(FForm.btnNewFolder->isEnabled());
  EXPECT_EQ(FForm.windowTitle(), QStringLiteral("Select Folder"));
  // No other drive holding the path is longer than the one the walk started from.
  const QString drive = DriveOf(Current())->text(0);
  const QTreeWidgetItem* root = FForm.TreeView->topLevelItem(0);
  for (int i = 0; i < root->childCount(); ++i) {
    const std::string other = root->child(i)->text(0).toStdString();
    if (FBase.rfind(other == "/" ? "/" : other + "/", 0) == 0) {
      EXPECT_LE(other.size(), static_cast<size_t>(drive.size())) << other;
    }
  }
  FForm.btnOK->click();
  EXPECT_EQ(FForm.result(), QDialog::Accepted);
  EXPECT_EQ(FForm.FolderPath(), FBase + "/a/b");

  // Quotes and "#" in a path reach the agent as they are.
  Open(false, FBase + "/a/q\"d'#");
  EXPECT_EQ(FForm.EditPath->text().toStdString(), FBase + "/a/q\"d'#");
  FForm.reject();

  // A start folder that does not exist selects its deepest existing part.
  Open(false, FBase + "/a/missing/deeper");
  EXPECT_EQ(FForm.EditPath->text().toStdString(), FBase + "/a");
  FForm.reject();
}

TEST_F(OpenFileFormTest, NewFolderMakesTheTypedNameInTheChosenFolderOnly) {
  Open(false, FBase + "/a/b");
  const std::string quoted = "it's #1 %";  // reaches the agent intact
  FForm.CreateFolder(QString::fromStdString(quoted));
  WaitIdle();
  EXPECT_TRUE(fs::is_directory(FBase + "/a/b/" + quoted));
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->text(0).toStdString(), quoted);
  EXPECT_EQ(FForm.EditPath->text().toStdString(), FBase + "/a/b/" + quoted);

  // Through the button and the name dialog.
  AnswerInputForm(QStringLiteral("nightly"));
  FForm.btnNewFolder->click();
  WaitIdle();
  EXPECT_TRUE(fs::is_directory(FBase + "/a/b/" + quoted + "/nightly"));
  EXPECT_EQ(Current()->text(0), QStringLiteral("nightly"));

  // Refused names and a name that is there already change nothing, here or above.
  FForm.SelectPath(FBase + "/a");
  WaitIdle();
  const size_t before = EntriesIn(FBase + "/a");
  for (const char* name : {".", "..", "b/../../escaped", "/", "b"}) {
    FForm.CreateFolder(QString::fromLatin1(name));
    WaitIdle();
    EXPECT_EQ(Current()->text(0), QStringLiteral("a")) << name;
  }
  EXPECT_EQ(EntriesIn(FBase + "/a"), before);
  EXPECT_FALSE(fs::exists(FBase + "/escaped"));
  FForm.reject();
}

TEST_F(OpenFileFormTest, FileModeTakesTheFilesFromTheListsSelection) {
  Open(true, FBase + "/files/b.akb", true);
  EXPECT_EQ(FForm.windowTitle(), QStringLiteral("Select File"));
  EXPECT_EQ(Current()->text(0), QStringLiteral("files"));
  EXPECT_EQ(FForm.EditFilename->text(), QStringLiteral("b.akb"));
  // Backup files only, with case: X.AKB and c.txt wait for " All files (*.*)".
  EXPECT_EQ(ListedFiles(FForm), (QStringList{"a.akb", "b.akb", "x,\"y\".akb"}));
  FForm.ComboBoxFileType->setCurrentIndex(1);
  EXPECT_EQ(ListedFiles(FForm), (QStringList{"X.AKB", "a.akb", "b.akb", "c.txt", "x,\"y\".akb"}));
  EXPECT_EQ(FForm.ListView->topLevelItem(1)->text(1).toStdString(), jobs::FormatSizeKB(2));
  FForm.ComboBoxFileType->setCurrentIndex(0);
  if (const char* folder = std::getenv("ARKWELL_GRAB_DIR")) FForm.grab().save(QString::fromLocal8Bit(folder) + "/browser.png");

  // Quotes and commas inside a name do not split it.
  FForm.ListView->topLevelItem(0)->setSelected(true);
  FForm.ListView->topLevelItem(2)->setSelected(true);
  EXPECT_EQ(FForm.EditFilename->text(), QStringLiteral("\"a.akb\",\"x,\"y\".akb\""));
  FForm.btnOK->click();
  EXPECT_EQ(FForm.result(), QDialog::Accepted);
  EXPECT_EQ(FForm.SelectedFiles(), (std::vector<std::string>{FBase + "/files/a.akb", FBase + "/files/x,\"y\".akb"}));

  // A typed path stands as it is; a typed name is in the chosen folder.
  for (const auto& [typed, chosen] : {std::pair<std::string, std::string>{"/elsewhere/z.akb", "/elsewhere/z.akb"},
                                      {"new.akb", FBase + "/files/new.akb"}}) {
    Open(true, FBase + "/files/");
    FForm.EditFilename->setText(QString::fromStdString(typed));
    FForm.btnOK->click();
    EXPECT_EQ(FForm.SelectedFiles(), std::vector<std::string>{chosen});
  }
}

TEST_F(OpenFileFormTest, WithoutAStartPathOrBackupFolderTheServerIsSelectedAndExpanded) {
  FServer.FOptions.BackupFolder.clear();
  Open(true, "");
  ASSERT_NE(Current(), nullptr);
  EXPECT_EQ(Current()->parent(), nullptr);
  EXPECT_TRUE(Current()->isExpanded());
  EXPECT_GE(Current()->childCount(), 1);
  EXPECT_EQ(Current()->child(0)->text(0), QStringLiteral("/"));
  EXPECT_FALSE(FForm.btnOK->isEnabled());
  FForm.reject();
}

TEST_F(OpenFileFormTest, SelectServerFolderReturnsTheChosenFolderAndNothingWhenCancelled) {
  // Presses the button once the modal browser has listed its start folder.
  std::function<void(const char*)> press = [&press](const char* Button) {
    QTimer::singleShot(20, [Button, &press] {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TOpenFileForm*>(widget); form && form->isVisible() && !form->Busy()) {
          form->findChild<QPushButton*>(QString::fromLatin1(Button))->click();
          return;
        }
      press(Button);
    });
  };
  press("btnOK");
  EXPECT_EQ(SelectServerFolder(nullptr, FServer, FBase + "/a"), FBase + "/a");
  press("btnCancel");
  EXPECT_EQ(SelectServerFolder(nullptr, FServer, FBase + "/a"), std::nullopt);
}

TEST_F(OpenFileFormTest, AWindowGoneBeforeItsListingEndsIsLeftAlone) {
  auto form = std::make_unique<TOpenFileForm>();
  form->Prepare(FServer, false, false, FBase + "/a/b", fkBackupFiles);
  form->show();
  EXPECT_TRUE(form->Busy());
  form.reset();
  QTest::qWait(2000);  // the worker's answer arrives after the window
}

TEST_F(OpenFileFormTest, AFailedListingIsShownAndLeavesTheServerAlone) {
  Server().UninstallAgent();
  const qsizetype answered = AnsweredTexts().size();
  SetNextAnswer(QMessageBox::Ok);
  Open(false, FBase);
  ASSERT_EQ(AnsweredTexts().size(), answered + 1);
  EXPECT_FALSE(AnsweredTexts().last().isEmpty());
  ASSERT_EQ(FForm.TreeView->topLevelItemCount(), 1);
  EXPECT_EQ(FForm.TreeView->topLevelItem(0)->childCount(), 0);
  FForm.reject();
}

}  // namespace
}  // namespace console::gui
