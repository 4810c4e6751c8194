// Only sysadmin reaches the agent: a login without that role may not run the extended
// procedure at all (SQL Server's error 229), so neither a restore over another database
// nor a look into root's folders gets anywhere, and the agent is not even started.
#include <gtest/gtest.h>

#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"

namespace e2e {
namespace {

constexpr const char* kOperator = "operator";
constexpr const char* kOperatorPassword = "Op3rator-pw";

TEST_F(EndToEndFixture, ALoginOutsideSysadminIsDeniedEveryVerb) {
  ASSERT_TRUE(Server().Sql(std::string("CREATE LOGIN ") + kOperator + " WITH PASSWORD = '" + kOperatorPassword + "'"))
      << Server().Error();
  standin::testing::OdbcSession session(Server().ConnectionString(kOperator, kOperatorPassword));
  ASSERT_TRUE(session.connected()) << session.error();
  const std::string denied =
      "The EXECUTE permission was denied on the object 'backupcommand', database 'master', schema 'dbo'.";
  for (const std::string& command :
       {JobCommand("restore", RestorePayload(Folder("any.akb"), "master", {})), VerbCommand("GetDir", {"/root"}),
        std::string("GetVersion")}) {
    const TCallResult result = TEndToEndServer::Call(session, command);
    EXPECT_NE(result.Error.find("229"), std::string::npos) << command.substr(0, 40) << ": " << result.Error;
    EXPECT_NE(result.Error.find(denied), std::string::npos) << result.Error;
    EXPECT_TRUE(result.Rows.empty());
  }
  EXPECT_EQ(Server().AgentState(), platform::ServiceState::Stopped);
  EXPECT_EQ(Call("GetVersion").Code, "0");  // sa is still served
}

}  // namespace
}  // namespace e2e
