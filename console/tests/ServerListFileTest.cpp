// The server list file: shape of the tree, servers and their passwords, old files, and a
// file that cannot be read or written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "console/core/ServerListFile.h"
#include "jobs/model/HexPayload.h"
#include "jobs/util/tests/TempFolder.h"
#include "platform/Files.h"

namespace console {
namespace {

// Owns the servers that loading creates and records which ones were refreshed.
class ServerListFileTest : public ::testing::Test {
 protected:
  // The user config folder points into the test's temporary folder, so loads and saves never touch
  // a real one. It is set before each test and removed after.
  void SetUp() override { setenv("ARKWELL_USER_CONFIG_DIR", (FFolder / "config").c_str(), 1); }
  // The tree's nodes are removed first, while the servers they are bound to still live in
  // FServers.
  void TearDown() override {
    FTree.Clear();
    unsetenv("ARKWELL_USER_CONFIG_DIR");
  }

  // The first callback creates a server with the given ID and keeps ownership in FServers. The
  // second records, in order, every server that loading refreshes.
  TServerListSink Sink() {
    return {[this](const std::string& ID) {
              FServers.push_back(std::make_unique<jobs::TServerInfo>());
              FServers.back()->FID = ID;
              return FServers.back().get();
            },
            [this](jobs::TServerInfo& Server) { FRefreshed.push_back(&Server); }, {}};
  }
  // The server is made through the same sink that loading uses, so the fixture owns it. It is then
  // bound to a new server node under Group, where nullptr means the top level.
  jobs::TServerInfo& AddServer(TTreeNode* Group, const std::string& Name, const jobs::TConnectionProperties& Login) {
    jobs::TServerInfo* server = Sink().AddServer("{ID-" + Name + "}");
    server->SetConnectionProperties(Login);
    FTree.Add(Group, Name, jobs::kPictureServer)->BindServer(*server, {});
    return *server;
  }
  // The tree as "level:text" lines, depth first.
  std::vector<std::string> Shape() const {
    std::vector<std::string> shape;
    // Each line is the node's level and text, so both the nesting and the order of the tree are
    // compared at once.
    for (const TTreeNode* node : FTree.DepthFirst()) shape.push_back(std::to_string(node->Level()) + ":" + node->Text());
    return shape;
  }
  // Builds UTF-16 little-endian with a byte-order mark by following each ASCII byte with a zero
  // byte. The tests take substr(2) to drop the mark when searching the body of a file.
  static std::string Utf16(const std::string& Ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : Ascii) bytes += std::string{c, '\0'};
    return bytes;
  }
  // Wraps the given elements in the ServerList root, in the same encoding that saving produces.
  static std::string Document(const std::string& Elements) {
    return Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><ServerList>" + Elements + "</ServerList>");
  }

  TempFolder FFolder;
  std::vector<std::unique_ptr<jobs::TServerInfo>> FServers;
  std::vector<jobs::TServerInfo*> FRefreshed;
  TServerTree FTree;
};

// Saving with false writes groups and servers with their levels. The first node is expanded after
// loading.
TEST_F(ServerListFileTest, TheTreeIsWrittenDepthFirstWithLevelsAndReadBackToTheSameShape) {
  TTreeNode* root = FTree.Add(nullptr, "Root group", kImageGroup);
  TTreeNode* group = FTree.Add(root, "Group A", kImageGroup);
  jobs::TConnectionProperties windows;
  windows.ServerName = "S";
  AddServer(group, "S", windows);
  windows.ServerName = "T";
  AddServer(root, "T", windows);
  // DepthFirst() is Root group, Group A, S, T, so index 2 puts the database under server S.
  FTree.Add(FTree.DepthFirst()[2], "master", 7);  // database nodes are never written

  const std::string bytes = SaveServerTree(FTree, false);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  FTree.Clear();
  LoadServerTree(Sink(), FTree, bytes);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"0:Root group", "1:Group A", "2:S", "1:T"}));
  // Both servers use the default Windows login, so loading refreshes each one at once.
  EXPECT_EQ(FRefreshed.size(), 2u);  // Windows logins refresh at once
  EXPECT_TRUE(FTree.First()->Expanded());

  // Saving with true writes groups only, so the reload drops both servers.
  LoadServerTree(Sink(), FTree, SaveServerTree(FTree, true));
  EXPECT_EQ(Shape(), (std::vector<std::string>{"0:Root group", "1:Group A"}));
}

// The first element, A at level 2, is placed at level 0. B at 3 jumps more than one level below
// A's placed 0, so it is dropped. C at 1 becomes A's child. D at -4 goes to the top. E at 2 then
// jumps past D's 0 and is dropped.
TEST_F(ServerListFileTest, LevelsThatSkipAGenerationAreDroppedAndTheFirstElementIsAlwaysAtTheTop) {
  LoadServerTree(Sink(), FTree,
                 Document(R"(<Server Name="A" Level="2" Type="Group"/><Server Name="B" Level="3" Type="Group"/>)"
                          R"(<Server Name="C" Level="1" Type="Group"/><Server Name="D" Level="-4" Type="Group"/>)"
                          R"(<Server Name="E" Level="2" Type="Group"/>)"));
  EXPECT_EQ(Shape(), (std::vector<std::string>{"0:A", "1:C", "0:D"}));
}

// Every property is set away from its default, so the equality check below proves each one
// survives the round trip. The nested file path checks that saving creates the missing folders.
TEST_F(ServerListFileTest, ARememberedPasswordIsStoredProtectedAndComesBack) {
  jobs::TConnectionProperties login;
  login.ServerName = "SQL02";
  login.AuthenticationMode = 1;
  login.LoginName = "sa";
  login.Password = "S3cret-pw";
  login.RememberPassword = true;
  login.ConnectionTimeOut = 15;
  login.ExecutionTimeOut = 30;
  login.NetworkProtocol = 1;
  login.EncryptConnection = jobs::EncryptMode::Optional;
  login.TrustServerCertificate = true;
  login.CertificateFingerprint = "0A:1B";
  AddServer(nullptr, "SQL02", login);
  const std::string file = FFolder / "deep/folder/Server.xml";
  SaveServerTreeToFile(FTree, file);
  const std::string bytes = *platform::ReadWholeFile(file);
  // The password's text never appears in the file. The connection timeout is written under the
  // element spelled "ConectionTimeOut".
  EXPECT_EQ(bytes.find(Utf16("S3cret-pw").substr(2)), std::string::npos);
  EXPECT_NE(bytes.find(Utf16("<ConectionTimeOut>15</ConectionTimeOut>").substr(2)), std::string::npos);

  FTree.Clear();
  const TLoadOutcome outcome = LoadServerTreeFromFile(Sink(), FTree, file);
  EXPECT_TRUE(outcome.Problem.empty());
  jobs::TServerInfo* server = FTree.First()->Server();
  ASSERT_NE(server, nullptr);
  // The whole login comes back equal, password included, along with the ID that AddServer gave. An
  // SQL login with a remembered password is refreshed on load.
  EXPECT_EQ(server->ConnectionProperties(), login);
  EXPECT_EQ(server->FID, "{ID-SQL02}");
  EXPECT_EQ(FRefreshed.back(), server);
}

// The password is stored in the compressed hex form. Loading decodes it. Saving again writes it
// protected, so the hex text no longer appears, and a further load still yields the same password.
TEST_F(ServerListFileTest, ThePasswordOfTheEarlierCompressedHexFormIsReadAndSavedProtected) {
  const std::string old = jobs::StringToCompressedHex("old-pass");
  LoadServerTree(Sink(), FTree,
                 Document(R"(<Server Name="OLD" Level="0" ID="{1}"><ServerName>OLD</ServerName>)"
                          R"(<AuthenticationMode>1</AuthenticationMode><Password>)" + old +
                          R"(</Password><RememberPassword>True</RememberPassword><Encryption>False</Encryption></Server>)"));
  ASSERT_EQ(FServers.size(), 1u);
  EXPECT_EQ(FServers[0]->ConnectionProperties().Password, "old-pass");
  // A server saved before encryption had modes gets the default and no trusted certificate.
  EXPECT_EQ(FServers[0]->ConnectionProperties().EncryptConnection, jobs::EncryptMode::Mandatory);
  EXPECT_TRUE(FServers[0]->ConnectionProperties().CertificateFingerprint.empty());
  const std::string saved = SaveServerTree(FTree, false);
  EXPECT_EQ(saved.find(Utf16(old).substr(2)), std::string::npos);
  FTree.Clear();
  LoadServerTree(Sink(), FTree, saved);
  EXPECT_EQ(FServers.back()->ConnectionProperties().Password, "old-pass");
}

// N does not remember its password. U's password cannot be read, so it is cleared. Both stay
// waiting for a password and are not refreshed. C uses the default login and is refreshed; its
// "ConnectionTimeOut" element is not the spelling the loader reads.
TEST_F(ServerListFileTest, AnSqlLoginWithoutItsPasswordWaitsForItWithoutConnecting) {
  LoadServerTree(Sink(), FTree,
                 Document(R"(<Server Name="N" Level="0" ID="{1}"><AuthenticationMode>1</AuthenticationMode>)"
                          R"(<RememberPassword>False</RememberPassword></Server>)"
                          R"(<Server Name="U" Level="0" ID="{2}"><AuthenticationMode>1</AuthenticationMode>)"
                          R"(<Password>ZZ-not-a-password</Password><RememberPassword>True</RememberPassword></Server>)"
                          R"(<Server Name="C" Level="0" ID="{3}"><ConnectionTimeOut>9</ConnectionTimeOut></Server>)"));
  ASSERT_EQ(FServers.size(), 3u);
  EXPECT_EQ(FServers[0]->State(), jobs::ssPasswordRequired);
  EXPECT_EQ(FServers[1]->State(), jobs::ssPasswordRequired);
  EXPECT_EQ(FServers[1]->ConnectionProperties().Password, "");
  EXPECT_EQ(FServers[2]->ConnectionProperties().ConnectionTimeOut, 0);  // only the old spelling counts
  EXPECT_EQ(FRefreshed, (std::vector<jobs::TServerInfo*>{FServers[2].get()}));
  // The first node, N, shows the password-needed image.
  EXPECT_EQ(FTree.First()->ImageIndex(), jobs::kPicturePasswordNeeded);
}

// IDs are compared after trimming and without letter case, so " {ab} " repeats "{AB}". The repeat
// and the missing ID each get a fresh 38-character ID, and the two differ.
TEST_F(ServerListFileTest, ServersWithAMissingOrRepeatedIDGetNewOnes) {
  LoadServerTree(Sink(), FTree,
                 Document(R"(<Server Name="A" Level="0" ID="{AB}"/><Server Name="B" Level="0" ID=" {ab} "/>)"
                          R"(<Server Name="C" Level="0"/>)"));
  ASSERT_EQ(FServers.size(), 3u);
  EXPECT_EQ(FServers[0]->FID, "{AB}");
  EXPECT_EQ(FServers[1]->FID.size(), 38u);
  EXPECT_EQ(FServers[2]->FID.size(), 38u);
  EXPECT_NE(FServers[1]->FID, FServers[2]->FID);
}

// A missing file sets Missing and leaves the default group in the tree. A file that cannot be
// parsed is renamed with ".unreadable", and the tree again gets the default group. When that name
// is taken, "-2" is added, so the earlier copy is not overwritten.
TEST_F(ServerListFileTest, AMissingFileGivesTheDefaultGroupAndAnUnreadableOneIsKeptAside) {
  const std::string file = FFolder / "Server.xml";
  EXPECT_TRUE(LoadServerTreeFromFile(Sink(), FTree, file).Missing);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"0:Microsoft SQL Server"}));

  std::ofstream(file) << "<ServerList><Server Name=";
  const TLoadOutcome outcome = LoadServerTreeFromFile(Sink(), FTree, file);
  EXPECT_FALSE(outcome.Problem.empty());
  EXPECT_EQ(outcome.KeptAs, file + ".unreadable");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(outcome.KeptAs));
  EXPECT_EQ(Shape(), (std::vector<std::string>{"0:Microsoft SQL Server"}));

  std::ofstream(file) << "not xml";
  EXPECT_EQ(LoadServerTreeFromFile(Sink(), FTree, file).KeptAs, file + ".unreadable-2");
}

TEST_F(ServerListFileTest, AFailedSaveIsReported) {
  AddDefaultGroup(FTree);
  // A regular file stands where the save needs a folder, so creating the folder fails and the save
  // throws.
  std::ofstream(FFolder / "blocker") << "a file where the folder should be";
  EXPECT_THROW(SaveServerTreeToFile(FTree, FFolder / "blocker/Server.xml"), std::runtime_error);
}

}  // namespace
}  // namespace console
