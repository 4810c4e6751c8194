// An answer reaches only the caller that asked. While a call through tsql waits for its
// answer, another admitted caller finds the call's reply pipe in /proc/net/unix and sends
// the agent a command naming that pipe as its own: the agent does not answer there, as
// the pipe is not served by the process that sent that command, and the waiting call gets
// its own answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "agent/host/InstanceNames.h"
#include "jobs/util/tests/SmtpPeer.h"
#include "pipes/Communication.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/e2e/JobDocuments.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The name of a reply pipe of this runtime folder that is listening now ("CL{...}"), as any
// local account reads it from the kernel's list of sockets; "" when there is none.
std::string ListeningReplyPipe() {
  const std::string prefix = std::string("@arkwell:") + std::getenv("ARKWELL_RUNTIME_DIR") + "/";
  std::ifstream sockets("/proc/net/unix");
  for (std::string line; std::getline(sockets, line);) {
    const size_t at = line.find(prefix + "CL{");
    if (at != std::string::npos) return line.substr(at + prefix.size());
  }
  return "";
}

TEST_F(EndToEndFixture, AnotherCallerCannotAnswerACallThatWaits) {
  ASSERT_EQ(Call("GetVersion").Code, "0");  // the agent runs
  SilentMailServer silent;
  const std::string mail =
      VerbCommand("TestMail", {"127.0.0.1", "", "", "a@example.com", "b@example.com", std::to_string(silent.Port())});
  const std::string connection = Server().ConnectionString();
  std::future<TCallResult> waiting = std::async(std::launch::async, [&] {
    standin::testing::OdbcSession session(connection);
    return TEndToEndServer::Call(session, mail);
  });

  std::string victim;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((victim = ListeningReplyPipe()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_FALSE(victim.empty()) << "the waiting call's reply pipe was not found";
  {
    pipes::TCommunication forger;  // an admitted caller that claims the waiting call's pipe
    forger.SetPipeName(victim);
    EXPECT_TRUE(forger.Send(agent::AgentPipeNameFor(kInstance), pipes::mkCommand, 0, "GetVersion"));
  }
  // The agent takes commands in turn: once this one is answered, so was the forged one, or not.
  EXPECT_EQ(Call("GetVersion").Code, "0");
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the call took the answer to another's command";
  silent.Close();
  const TCallResult result = waiting.get();
  EXPECT_EQ(result.Code, "-1") << "its own answer, the failed mail: " << result.Text << result.Error;
}

}  // namespace
}  // namespace e2e
