// A peer process for the pipe tests: listens on the pipe named by its argument and
// answers commands from the reply pipe each carries. Prints "ready" once it listens.
//   GetVersion                  -> text "peer", code 0
//   GetDir "<length>" "<code>"  -> an XML reply of <length> characters, code <code>
//   TestDir                     -> the first of three pieces, then the process dies
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "pipes/Communication.h"
#include "pipes/tests/support/TestPattern.h"

namespace {

void Answer(pipes::TCommunication& endpoint, pipes::TDataInfo& request) {
  switch (request.FCommand) {
    case pipes::ciGetVersion:
      endpoint.Reply(request, pipes::mkText, 0, "peer");
      break;
    case pipes::ciGetDir:
      endpoint.Reply(request, pipes::mkXml, std::stoi(request.FParams[2]),
                    pipes::test_support::Pattern(std::stoul(request.FParams[1])));
      break;
    case pipes::ciTestDir: {
      pipes::TDataInfo piece;
      piece.FKind = pipes::mkText;
      piece.FLast = false;
      piece.FData = pipes::test_support::Pattern(pipes::MessageChunkSize);
      piece.FCommandId = request.FCommandId;
      endpoint.SendMessage(request.FSender, piece);
      ::kill(::getpid(), SIGKILL);
      break;
    }
    default:
      endpoint.Reply(request, pipes::mkText, -1, "unknown command");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // taken by sigwait below, in no other thread
  pipes::TCommunication endpoint;
  endpoint.SetOnReceive([&](pipes::TDataInfo& request) { Answer(endpoint, request); });
  endpoint.Listen(argv[1], platform::PipeAccess().AdmitRoot());
  std::printf("ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
