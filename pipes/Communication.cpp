#include "pipes/Communication.h"

#include <thread>

#include "pipes/Messages.h"
#include "pipes/PipeClient.h"
#include "pipes/PipeError.h"

namespace pipes {
namespace {

constexpr const char* kLocalMachine = ".";

}  // namespace

TCommunication::~TCommunication() {
  FServer.reset();
  FOwnPipe.reset();
}

void TCommunication::Listen(const std::string& pipeName, const platform::PipeAccess& access) {
  FPipeName = pipeName;
  FServer = std::make_unique<TPipeServer>(kLocalMachine, pipeName, access,
                                          [this](const TPipeRecord& rec) { HandleRecord(rec); });
  // The socket listens from the server's creation on, so a caller that comes before the
  // thread's first wait is queued, not turned away: no time to settle is needed.
  FServer->WaitUntilListening();
}

void TCommunication::ListenWithoutThread(const std::string& pipeName, const platform::PipeAccess& access) {
  FPipeName = pipeName;
  FOwnPipe = OpenPipeListener(pipeName, access, platform::PipeListener::Waking::kOwnerOnly);
}

bool TCommunication::ServeFor(std::chrono::milliseconds wait) {
  std::optional<platform::PipeConnection> connection =
      FOwnPipe->Accept(wait, platform::PipeListener::ReadyRecord::kLeaveToServer);
  if (!connection) return false;
  if (ServeConnection(*connection, [this](const TPipeRecord& rec) { HandleRecord(rec); }))
    FOwnPipe->Keep(std::move(*connection));
  return true;
}

void TCommunication::HandleRecord(const TPipeRecord& rec) {
  auto message = std::make_unique<TDataInfo>();
  if (!message->FromText(RecordText(rec))) return;  // not a message of ours
  TDataInfo* added = nullptr;
  {
    std::lock_guard<std::mutex> guard(FLock);
    added = FReceived.Add();
    *added = std::move(*message);
  }
  if (FOnReceive) FOnReceive(*added);
}

bool TCommunication::SendMessage(const std::string& peerPipe, TDataInfo& message, pid_t* receiver) {
  if (FPipeName.size() > SenderFieldWidth) throw EPipeError(messages::kSenderTooLong);
  if (message.FCode < MinMessageCode || message.FCode > MaxMessageCode)
    throw EPipeError(messages::kCodeOutOfRange);
  const std::string text = FormatSenderField(FPipeName) + message.ToText();
  TPipeClient client(kLocalMachine, peerPipe, FPeerAccess);
  platform::PipeConnection connection = FKept->Take(peerPipe);
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    if (client.Transact(text, &connection) == PipeAckToken) {
      if (receiver) *receiver = client.ServerPid();
      FKept->Keep(peerPipe, std::move(connection));
      return true;
    }
    std::this_thread::sleep_for(kAttemptPause);
  }
  return false;
}

bool TCommunication::Send(const std::string& peerPipe, TMessageKind kind, int code,
                          const std::string& text, pid_t* receiver) {
  TDataInfo message;
  message.FKind = kind;
  message.FCode = code;
  size_t offset = 0;
  do {
    message.FData = text.substr(offset, MessageChunkSize);
    message.FLast = offset + MessageChunkSize >= text.size();
    // A reply with a hole must not count as delivered: the rest is not sent.
    if (!SendMessage(peerPipe, message, receiver)) return false;
    offset += MessageChunkSize;
  } while (offset < text.size());
  return true;
}

}  // namespace pipes
