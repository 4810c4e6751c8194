// Round trips of backupcommand 'GetVersion' through libxp_arkwell.so, loaded as the
// stand-in loads it, to an agent process run by the platform's launcher (this program in
// its agent mode, answering "1.0"). The floor, measured in the same run against the same
// agent, is the bare pipes exchange of one call: a reply pipe opened, the command sent,
// the reply awaited; without the procedure's parameter, service and result-set work.
//   xproc_bench [round trips]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pipes/Communication.h"
#include "platform/Guid.h"
#include "platform/ServiceControl.h"
#include "standin/ods/ExtendedProcLoader.h"
#include "standin/ods/tests/RecordingSink.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kInstance = "BENCH";
constexpr const char* kService = "ArkwellServiceBENCH";
constexpr const char* kAgentPipe = "arkwell\\Hx4nLw8Jv2_BENCH";

[[noreturn]] void RunAgent() {
  pipes::TCommunication agent;
  agent.SetOnReceive([&](pipes::TDataInfo& request) {
    agent.Send(request.FSender, pipes::mkText, 0, "1.0");
    agent.Received()->Clear();
  });
  agent.Listen(kAgentPipe, platform::PipeAccess());
  while (true) ::pause();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One call of the procedure; false when it did not answer "1.0".
bool CallProcedure(standin::ods::ExtendedProcLoader& loader) {
  standin::sql::RpcParameter command;
  command.type.type = standin::sql::SqlType::VarChar;
  command.type.size = 8000;
  command.value = standin::sql::Value::Text("GetVersion");
  standin::ods::test::RecordingSink sink;
  const auto outcome = loader.Call("libxp_arkwell.so", "backupcommand", {"backupcommand", kInstance, "sa", true}, {command}, sink);
  return outcome.ran && outcome.return_status == 0 && !sink.sets.empty() && sink.sets[0].rows[0][1].s == "1.0";
}

// The same exchange over the pipes alone, the reply taken on this thread as the procedure
// takes it.
bool CallPipes() {
  pipes::TCommunication reply;
  reply.ListenWithoutThread("CL" + platform::NewGuidString(), platform::PipeAccess());
  if (!reply.Send(kAgentPipe, pipes::mkCommand, 0, "GetVersion")) return false;
  const Clock::time_point deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    {
      auto received = reply.Received();
      if (received->Count() > 0 && received->Items(received->Count() - 1)->FLast) return true;
    }
    reply.ServeFor(100ms);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--agent") RunAgent();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

  char pattern[] = "/tmp/arkwell-xproc-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  ::setenv("ARKWELL_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  ::setenv("ARKWELL_CONFIG_DIR", (dir + "/etc").c_str(), 1);
  auto services = platform::ServiceControl::Launcher(5s);
  services->Install({kService, "Arkwell Service (BENCH)", std::filesystem::read_symlink("/proc/self/exe"), {"--agent"}});
  services->Start(kService);

  standin::ods::ExtendedProcLoader loader(XPROC_LIBRARY_DIR);
  std::vector<double> procedure, floor;
  bool ok = CallProcedure(loader);  // loads the library and waits for the agent's pipe
  for (int i = 0; i < rounds && ok; ++i) {
    Clock::time_point began = Clock::now();
    ok = CallProcedure(loader);
    procedure.push_back(Milliseconds(Clock::now() - began));
    began = Clock::now();
    ok = ok && CallPipes();
    floor.push_back(Milliseconds(Clock::now() - began));
  }
  services->Uninstall(kService);
  std::filesystem::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "a round trip failed\n");
    return 1;
  }
  const double p = Median(procedure), f = Median(floor);
  std::printf("backupcommand 'GetVersion': median %.2f ms over %d round trips\n", p, rounds);
  std::printf("bare pipes exchange:        median %.2f ms\n", f);
  std::printf("ratio: %.2f\n", p / f);
  return 0;
}
