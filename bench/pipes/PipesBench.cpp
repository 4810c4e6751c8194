// Round trips between two processes over the command pipes: a command answered with a
// one-piece reply, and a command answered with a 1 MB reply (132 pieces). The caller takes
// its replies on its own thread, as the procedure does; the peer serves its pipe with a
// thread, as the agent does; both pipes admit callers by the rules of the agent's pipe and the
// procedure's reply pipe, the bench's account standing for both accounts. For comparison,
// measured in the same run between the same processes: one bare socket exchange of a
// 46-byte record and an 8108-byte answer on a new connection, without the pipe layers
// above; and the bare socket echo, the yardstick of the goal: a 46-byte record sent and
// echoed on one connection kept open between the same processes.
//   pipes_bench [round trips] [1 MB replies]
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "pipes/Communication.h"
#include "platform/Guid.h"
#include "platform/PipeConnection.h"
#include "platform/PipeListener.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kAgentPipe = "arkwell\\Bench_SQL";
constexpr const char* kRawPipe = "bench-raw";
constexpr size_t kLargeReply = 1 << 20;

// The account that runs the bench, standing for the agent's and the SQL Server's account.
std::string OwnAccount() {
  const struct passwd* entry = ::getpwuid(::geteuid());
  return entry ? entry->pw_name : "root";
}

// The child: answers GetVersion with "1.0" and GetDir with 1 MB; serves the bare pipe and
// echoes every record on `echoFd`.
[[noreturn]] void RunPeer(int readyFd, int echoFd) {
  std::thread([echoFd] {
    char record[64];
    for (ssize_t n; (n = ::recv(echoFd, record, sizeof record, 0)) > 0;)
      if (::send(echoFd, record, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
  }).detach();
  const std::string large(kLargeReply, 'x');
  pipes::TCommunication agent;
  agent.SetOnReceive([&](pipes::TDataInfo& request) {
    const bool isLarge = request.FCommand == pipes::ciGetDir;
    // A reply must carry the command's id: the caller drops any other text as not its own.
    if (!agent.Reply(request, pipes::mkText, 0, isLarge ? large : "1.0")) std::_Exit(3);
    agent.Received()->Clear();  // answered; `request` is gone from here on
  });
  // The rules the agent's pipes use, with this account as the SQL Server's.
  agent.SetPeerAccess(platform::PipeAccess::AgentPipe(OwnAccount()));
  agent.Listen(kAgentPipe, platform::PipeAccess::AgentPipe(OwnAccount()));
  std::unique_ptr<platform::PipeListener> raw;
  if (platform::PipeListener::Open(kRawPipe, platform::PipeAccess(), &raw) !=
      platform::PipeListener::OpenResult::kOpened)
    std::_Exit(1);
  [[maybe_unused]] const ssize_t written = ::write(readyFd, "r", 1);
  char answer[pipes::PipeRecordSize] = {};
  while (auto connection = raw->Accept()) {
    char request[pipes::PipeRecordSize];
    if (connection->Receive(request, sizeof request, 1s) > 0) connection->Send(answer, sizeof answer, 1s);
  }
  std::_Exit(0);
}

// Serves the parent's reply pipe on its own thread, as the procedure does, until the reply
// in the list is complete; a reply that has not come in kReplyWait ends the bench with the
// round trip's number, so that a lost record shows instead of a hang.
constexpr auto kReplyWait = 30s;

void AwaitReply(pipes::TCommunication& console, const char* what, long roundTrip) {
  const auto deadline = Clock::now() + kReplyWait;
  while (true) {
    {
      auto received = console.Received();
      if (received->Count() > 0 && received->Items(received->Count() - 1)->FLast) return;
    }
    if (Clock::now() >= deadline) {
      std::fprintf(stderr, "%s %ld: no reply within %lld s\n", what, roundTrip,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kReplyWait).count()));
      std::exit(1);
    }
    console.ServeFor(100ms);
  }
}

void SendCommand(pipes::TCommunication& console, const char* command, long roundTrip) {
  if (console.Send(kAgentPipe, pipes::mkCommand, 0, command)) return;
  std::fprintf(stderr, "%s %ld: the peer acknowledged no piece\n", command, roundTrip);
  std::exit(1);
}

double MicrosPer(Clock::duration total, long count) {
  return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
  const long roundTrips = argc > 1 ? std::atol(argv[1]) : 5000;
  const long largeReplies = argc > 2 ? std::atol(argv[2]) : 50;
  char folder[] = "/tmp/arkwell-pipes-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  ::setenv("ARKWELL_RUNTIME_DIR", folder, 1);

  int ready[2], echo[2];
  if (::pipe(ready) != 0 || ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, echo) != 0) return 1;
  const pid_t peer = ::fork();
  if (peer == 0) {
    ::close(echo[0]);
    RunPeer(ready[1], echo[1]);
  }
  ::close(echo[1]);
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) return 1;

  pipes::TCommunication console;
  // The rules of the procedure's reply pipe, with this account as the agent's.
  console.SetPeerAccess(platform::PipeAccess::ReplyPipe(OwnAccount()));
  console.ListenWithoutThread("CL" + platform::NewGuidString(), platform::PipeAccess::ReplyPipe(OwnAccount()));

  auto start = Clock::now();
  for (long i = 0; i < roundTrips; ++i) {
    SendCommand(console, "GetVersion", i);
    AwaitReply(console, "GetVersion", i);
    console.Received()->Clear();
  }
  const double small = MicrosPer(Clock::now() - start, roundTrips);

  start = Clock::now();
  for (long i = 0; i < largeReplies; ++i) {
    SendCommand(console, "GetDir \"/\"", i);
    AwaitReply(console, "GetDir", i);
    console.Received()->Clear();
  }
  const double large = MicrosPer(Clock::now() - start, largeReplies);

  char request[46] = {};
  char answer[pipes::PipeRecordSize];
  start = Clock::now();
  for (long i = 0; i < roundTrips; ++i) {
    platform::PipeConnection connection;
    if (platform::PipeConnection::Connect(kRawPipe, 1s, &connection) !=
            platform::PipeConnection::ConnectResult::kReady ||
        !connection.Send(request, sizeof request, 1s) || connection.Receive(answer, sizeof answer, 1s) <= 0) {
      std::fprintf(stderr, "bare exchange %ld failed\n", i);
      return 1;
    }
  }
  const double fresh = MicrosPer(Clock::now() - start, roundTrips);

  start = Clock::now();
  for (long i = 0; i < roundTrips; ++i) {
    if (::send(echo[0], request, sizeof request, 0) != static_cast<ssize_t>(sizeof request) ||
        ::recv(echo[0], answer, sizeof answer, 0) != static_cast<ssize_t>(sizeof request))
      return 1;
  }
  const double bare = MicrosPer(Clock::now() - start, roundTrips);

  std::printf("command with a one-piece reply: %8.1f us per round trip (%ld)\n", small, roundTrips);
  std::printf("command with a 1 MB reply:      %8.1f us per round trip (%ld), %.0f MB/s\n", large,
              largeReplies, 1e6 / large);
  std::printf("bare exchange, new connection:  %8.1f us; one-piece round trip / that = %.2f\n",
              fresh, small / fresh);
  std::printf("bare socket echo:               %8.1f us; one-piece round trip / echo = %.2f\n", bare,
              small / bare);
  ::kill(peer, SIGTERM);
  ::waitpid(peer, nullptr, 0);
  std::filesystem::remove_all(folder);
  return 0;
}
