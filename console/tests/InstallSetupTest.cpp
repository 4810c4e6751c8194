// The setup's switches the install wizard builds, and how the install task puts them on
// the setup's command line.
#include <gtest/gtest.h>

#include "console/core/InstallSetup.h"

namespace console {
namespace {

TEST(InstallSetup, EverySwitchIsOneShellWordAndNoPasswordIsOnTheCommandLine) {
  const std::string line =
      jobs::SetupCommandLine("/srv/setup", BuildSetupSwitches("I", "it's; rm -rf /", "$(id)"), "/srv/pw");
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
