/*
 * Sends and receives the messages of one command-pipe endpoint. Outgoing text goes from Send or
 * Reply to SendPieces, which cuts it into MessageChunkSize pieces, and then to SendMessageTo. That
 * method adds the sender field and the id trailer and delivers each piece through a TPipeClient,
 * reusing and then keeping a connection from FKept. Incoming records reach HandleRecord, either
 * from the TPipeServer thread after Listen or from ServeFor after ListenWithoutThread.
 * HandleRecord parses them, drops replies whose id is not in FCommandIds, and appends the rest to
 * FReceived under FLock.
 */
#include "pipes/Communication.h"

#include <algorithm>
#include <thread>

#include "pipes/Messages.h"
#include "pipes/PipeClient.h"
#include "pipes/PipeError.h"

namespace pipes {
namespace {

constexpr const char* kLocalMachine = ".";

}  // namespace

// The server goes first because its thread calls HandleRecord, which uses FLock, FReceived and
// FOnReceive, so it must be gone before they are.
TCommunication::~TCommunication() {
  FServer.reset();
  FOwnPipe.reset();
}

void TCommunication::Listen(const std::string& pipeName, const platform::PipeAccess& access) {
  FPipeName = pipeName;
  FServer = std::make_unique<TPipeServer>(
      kLocalMachine, pipeName, access,
      [this](const TPipeRecord& rec, const platform::PipePeer& sender) { HandleRecord(rec, sender); });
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
  // No admitted caller came within `wait`.
  if (!connection) return false;
  // Only when ServeConnection returns true is the connection handed back to the listener;
  // otherwise it ends with this call.
  if (ServeConnection(*connection,
                      [this](const TPipeRecord& rec, const platform::PipePeer& sender) { HandleRecord(rec, sender); }))
    FOwnPipe->Keep(std::move(*connection));
  return true;
}

void TCommunication::HandleRecord(const TPipeRecord& rec, const platform::PipePeer& sender) {
  auto message = std::make_unique<TDataInfo>();
  // FromText fails when the code or kind field is not a number.
  if (!message->FromText(RecordText(rec))) return;  // not a message of ours
  // The id comes from the record's trailer, not its text, and is "" when the trailer carries none.
  message->FCommandId = IdOfTrailer(RecordTrailer(rec));
  message->FPeer = sender;
  TDataInfo* added = nullptr;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // A reply to no command of this endpoint's is someone else's, or made up.
    if (message->FKind != mkCommand &&
        (message->FCommandId.empty() ||
         std::find(FCommandIds.begin(), FCommandIds.end(), message->FCommandId) == FCommandIds.end()))
      return;
    // The pointer stays valid after the lock is released, since the list holds each message by
    // unique_ptr until Clear.
    added = FReceived.Add();
    *added = std::move(*message);
  }
  // Called outside the lock, so the handler may take Received(); FLock is not recursive.
  if (FOnReceive) FOnReceive(*added);
}

bool TCommunication::SendMessage(const std::string& peerPipe, TDataInfo& message, pid_t* receiver) {
  return SendMessageTo(peerPipe, message, FPeerAccess, receiver);
}

bool TCommunication::SendMessageTo(const std::string& peerPipe, const TDataInfo& message,
                                   const platform::PipeAccess& access, pid_t* receiver) {
  // The sender field has 40 positions and the code four. A code of 10000, for example, would need
  // five, so both are refused before anything is sent.
  if (FPipeName.size() > SenderFieldWidth) throw EPipeError(messages::kSenderTooLong);
  if (message.FCode < MinMessageCode || message.FCode > MaxMessageCode)
    throw EPipeError(messages::kCodeOutOfRange);
  // For pipe "agent" this gives 35 blanks, "agent", then the code, kind, flag and payload.
  std::string text = FormatSenderField(FPipeName) + message.ToText();
  // Behind the text's end, where readers that know no ids stop.
  if (!message.FCommandId.empty()) text += std::string(1, '\0') + IdTrailer(message.FCommandId);
  TPipeClient client(kLocalMachine, peerPipe, access);
  // Either the connection last kept to this pipe or a closed one; it goes back to FKept only after
  // an acknowledged exchange.
  platform::PipeConnection connection = FKept->Take(peerPipe);
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    // Any answer but the ack token counts as a failed attempt: at most 20 tries with 100 ms
    // pauses, about two seconds.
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
  if (kind == mkCommand) {
    message.FCommandId = NewCommandId();
    // The id is recorded before sending, so a reply that arrives at once is already accepted.
    std::lock_guard<std::mutex> guard(FLock);  // before it goes: its reply may come at once
    FCommandIds.push_back(message.FCommandId);
    // The 17th command pushes out the oldest id, whose late replies HandleRecord then refuses.
    if (FCommandIds.size() > kAnsweredCommands) FCommandIds.pop_front();
  }
  return SendPieces(peerPipe, message, text, FPeerAccess, receiver);
}

bool TCommunication::Reply(const TDataInfo& request, TMessageKind kind, int code, const std::string& text) {
  // pid 0 means the kernel gave no sender, so nothing is sent.
  if (request.FPeer.pid <= 0) throw EPipeError(messages::kPipeServerNotTrusted);
  platform::PipeAccess sender = FPeerAccess;
  // Narrows the peer rule to the requesting process, so only a pipe it serves gets the reply.
  sender.OnlyProcess(request.FPeer.pid, request.FPeer.uid);
  TDataInfo message;
  message.FKind = kind;
  message.FCode = code;
  message.FCommandId = request.FCommandId;
  return SendPieces(request.FSender, message, text, sender, nullptr);
}

bool TCommunication::SendPieces(const std::string& peerPipe, TDataInfo& message, const std::string& text,
                                const platform::PipeAccess& access, pid_t* receiver) {
  // Example: a 17000-character text goes as pieces of 8000, 8000 and 1000 characters, with FLast
  // set only on the third (16000+8000 >= 17000). An empty text still sends one empty last piece,
  // because the loop is a do-while.
  size_t offset = 0;
  do {
    message.FData = text.substr(offset, MessageChunkSize);
    message.FLast = offset + MessageChunkSize >= text.size();
    // A reply with a hole must not count as delivered: the rest is not sent.
    if (!SendMessageTo(peerPipe, message, access, receiver)) return false;
    offset += MessageChunkSize;
  } while (offset < text.size());
  return true;
}

}  // namespace pipes
