// Names derived per call: instance, service, agent pipe and reply pipe.
#include <gtest/gtest.h>

#include <set>

#include "platform/Guid.h"
#include "platform/PipePath.h"
#include "xproc/AgentNames.h"

namespace xproc {
namespace {

// Only "MSSQLSERVER", in any letter case, and "" map to the default instance. A name that merely
// contains or shortens it, like "MSSQLSERVER2" or "MSSQLSERVE", stays an instance name as written.
TEST(AgentNamesTest, TheDefaultInstanceInAnyCaseHasAnEmptyName) {
  struct Case { const char* server; const char* instance; };
  for (const Case& c : {Case{"MSSQLSERVER", ""}, Case{"mssqlserver", ""}, Case{"MsSqlServer", ""}, Case{"", ""},
                        Case{"SQL2019", "SQL2019"}, Case{"sql2019", "sql2019"}, Case{"MSSQLSERVER2", "MSSQLSERVER2"},
                        Case{"MSSQLSERVE", "MSSQLSERVE"}}) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(InstanceFromServerName(c.server), c.instance);
  }
}

TEST(AgentNamesTest, ServiceAndPipeCarryTheInstanceAsWritten) {
  // The instance is appended without a separator and its case is kept; the default instance adds
  // nothing after the fixed prefixes.
  EXPECT_EQ(AgentServiceName(""), "ArkwellService");
  EXPECT_EQ(AgentServiceName("sql2019"), "ArkwellServicesql2019");
  EXPECT_EQ(AgentPipeName(""), "arkwell\\Hx4nLw8Jv2_");
  EXPECT_EQ(AgentPipeName("SQL2019"), "arkwell\\Hx4nLw8Jv2_SQL2019");
}

TEST(AgentNamesTest, EveryReplyPipeIsANewFortyCharacterNameThatNamesAPipe) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const std::string name = NewReplyPipeName();
    // Forty characters: "CL" and then 38 characters that must read as a GUID string.
    ASSERT_EQ(name.size(), 40u);
    EXPECT_EQ(name.substr(0, 2), "CL");
    EXPECT_TRUE(platform::IsGuidString(name.substr(2)));
    platform::PipeAddress address;
    // The name must also convert into a socket address of the pipe.
    EXPECT_TRUE(platform::PipeSocketAddress(name, &address));
    names.insert(name);
  }
  // Fifty names in the set means no name was generated twice.
  EXPECT_EQ(names.size(), 50u);
}

}  // namespace
}  // namespace xproc
