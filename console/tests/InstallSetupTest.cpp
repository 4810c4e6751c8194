// The setup's switches the install wizard builds, and how the install task puts them on
// the setup's command line.
#include <gtest/gtest.h>

#include "console/core/InstallSetup.h"

namespace console {
namespace {

TEST(InstallSetup, TheSwitchesNameTheInstanceTheAccountAndTheLogin) {
  struct Case {
    std::string ServerName, Account, Login, Instance;
  } cases[] = {
      {"SQL01\\SALES", "root", "sa", "SALES"},
      {"SQL01", "daemon", "", ""},  // a default instance; Windows authentication
      {"127.0.0.1\\E2E,1433", "svc", "agent", "E2E"},
      {"host\\a\\b", "svc", "x", "a\\b"},  // after the first backslash
      {"host\\" + std::string(300, 'i'), "svc", "x", std::string(256, 'i')},
  };
  for (const Case& c : cases) {
    const std::vector<jobs::TSetupSwitch> switches = BuildSetupSwitches(c.ServerName, c.Account, c.Login);
    ASSERT_EQ(switches.size(), 3u);
    EXPECT_EQ(switches[0].Name, "/INENAME");
    EXPECT_EQ(switches[0].Value, c.Instance) << c.ServerName;
    EXPECT_EQ(switches[1].Name, "/SVCUSER");
    EXPECT_EQ(switches[1].Value, c.Account);
    EXPECT_EQ(switches[2].Name, "/SQLUSER");
    EXPECT_EQ(switches[2].Value, c.Login);
  }
}

TEST(InstallSetup, EverySwitchIsOneShellWordAndNoPasswordIsOnTheCommandLine) {
  const std::string line =
      jobs::SetupCommandLine("/srv/setup", BuildSetupSwitches("h\\I", "it's; rm -rf /", "$(id)"), "/srv/pw");
  EXPECT_NE(line.find("'/SVCUSERit'\\''s; rm -rf /'"), std::string::npos) << line;
  EXPECT_NE(line.find("'/SQLUSER$(id)'"), std::string::npos) << line;
  EXPECT_NE(line.find("'/INENAMEI'"), std::string::npos) << line;
  EXPECT_NE(line.find("/srv/pw"), std::string::npos) << line;  // the passwords travel in that file
}

TEST(InstallSetup, BuiltInAccountsAreUnixAccountsAndATypedDomainIsDropped) {
  EXPECT_EQ(BuiltInServiceAccount(baLocalSystem), "root");
  EXPECT_EQ(BuiltInServiceAccount(baLocalService), "nobody");
  EXPECT_EQ(BuiltInServiceAccount(baNetworkService), "daemon");
  EXPECT_EQ(UnixAccountName("PC1\\svc"), "svc");
  EXPECT_EQ(UnixAccountName("A\\B\\svc"), "svc");
  EXPECT_EQ(UnixAccountName("svc"), "svc");
}

// The console of this build tree takes the setup this build packed, from the tree's setup/.
TEST(InstallSetup, TheConsoleOfTheBuildTreeTakesTheSetupOfThatTree) {
  EXPECT_EQ(SetupProgramFile(ARKWELL_CONSOLE_PROGRAM), ARKWELL_SETUP_FILE);
}

}  // namespace
}  // namespace console
