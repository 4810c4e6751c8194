// The agent's pipe admits the SQL Server service account named in the instance key, and no
// other: the stand-in runs under an account of its own, the agent as root (as the service
// manager runs it), and a T-SQL client calls master..backupcommand.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "jobs/util/SystemHelpers.h"
#include "pipes/tests/support/TestUser.h"
#include "tests/e2e/EndToEndServer.h"
#include "xproc/AgentClient.h"
#include "xproc/Messages.h"

namespace e2e {
namespace {

constexpr const char* kSqlAccount = "arkwell-e2esql";

TEST(AccessRuleEndToEnd, OnlyTheNamedSqlServerAccountIsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the stand-in under another account";
  if (std::filesystem::exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here";
  ASSERT_TRUE(pipes::test_support::EnsureTestAccount(kSqlAccount));
  TEndToEndServer server({ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, kSqlAccount});
  // A stand-in under another account leaves its port out of the key store; the agent is
  // told it directly.
  ::setenv("ARKWELL_SQL_PORT", std::to_string(server.Port()).c_str(), 1);
  server.StartAgent();  // as root: an agent the stand-in's account started would be its own

  // The instance key names no account, so the default one is admitted: not the stand-in's.
  const TCallResult refused = server.Call("GetVersion");
  ASSERT_EQ(refused.Error, "");
  EXPECT_EQ(refused.Code, std::to_string(xproc::rcNotDelivered)) << refused.Joined(1);
  EXPECT_EQ(refused.Joined(1), xproc::msg::kCommunicationError);

  server.SetAgentSqlServerAccount(kSqlAccount);
  server.StopAgent();
  server.StartAgent();
  const TCallResult served = server.Call("GetVersion");
  EXPECT_EQ(served.Code, "0") << served.Error << served.Joined(1);
  EXPECT_EQ(served.Joined(1), jobs::GetProgramVersion(true));
}

}  // namespace
}  // namespace e2e
