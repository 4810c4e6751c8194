#include "pipes/PipeClient.h"

#include "pipes/Messages.h"
#include "pipes/PipeError.h"
#include "pipes/PipeServer.h"
#include "platform/PipeConnection.h"
#include "platform/PipePath.h"

namespace pipes {

TPipeClient::TPipeClient(const std::string& server, const std::string& pipeName, platform::PipeAccess peer)
    : FServer(server), FPipeName(pipeName), FPipePath(FormatPipePath(server, pipeName)), FPeer(std::move(peer)) {}

// "PIPE does not exist.", with the reason a name that no socket can carry was refused.
std::string TPipeClient::BadNameText() const {
  std::string reason;
  platform::PipeAddress unused;
  if (!IsLocalServer(FServer) || platform::PipeSocketAddress(FPipeName, &unused, &reason)) return messages::kPipeDoesNotExist;
  return messages::kPipeDoesNotExist + (" " + reason);
}

void TPipeClient::SendRecord(const TPipeRecord& request, TPipeRecord& reply, platform::PipeConnection* kept) {
  using Result = platform::PipeConnection::ConnectResult;
  TPipeRecord copy = request;
  UpdateRecordSize(copy);
  uint8_t bytes[PipeRecordSize];
  EncodeRecord(copy, static_cast<size_t>(copy.Size), bytes);
  const auto size = static_cast<size_t>(copy.Size);
  reply = TPipeRecord();
  FServerPid = 0;
  // A kept connection serves again only while its server meets the peer rule of this call.
  if (kept && kept->IsOpen() && !kept->PeerAdmittedBy(FPeer)) kept->Close();
  if (kept && kept->IsOpen()) {
    uint8_t answer[PipeRecordSize];
    const long got = ExchangeOnKept(*kept, bytes, size, answer);
    if (got >= PipeHeaderSize) {
      FServerPid = kept->PeerPid();
      DecodeRecord(answer, static_cast<size_t>(got), reply);
      return;
    }
    kept->Close();
    // The server answers a record at once when it takes it: without an answer, it took
    // nothing. Ended: a new connection carries the record. None in time: the server is
    // busy, as for a new caller still queued at the deadline.
    if (got < 0) throw EPipeError(messages::kPipeDoesNotExist);
    if (got > 0) return;
  }
  // The record goes with the connection: the exchange is one round trip (PipeConnection.h).
  const auto readyDeadline = std::chrono::steady_clock::now() + kWaitForInstance;
  platform::PipeConnection connection;
  const Result connected = IsLocalServer(FServer)
                               ? platform::PipeConnection::Start(FPipeName, kWaitForInstance, &connection, &FPeer,
                                                                 bytes, size)
                               : Result::kBadName;
  if (connected == Result::kBadName) throw EPipeError(BadNameText());
  if (connected == Result::kNoInstance) throw EPipeError(messages::kPipeDoesNotExist);
  if (connected == Result::kUntrustedServer) throw EPipeError(messages::kPipeServerNotTrusted);
  if (connected != Result::kReady) return;
  FServerPid = connection.PeerPid();
  const long got = AwaitAnswer(connection, readyDeadline, bytes);
  if (got < PipeHeaderSize) return;
  DecodeRecord(bytes, static_cast<size_t>(got), reply);
  if (kept) *kept = std::move(connection);
}

long TPipeClient::ExchangeOnKept(platform::PipeConnection& kept, const uint8_t* record, size_t size,
                                 uint8_t* answer) {
  // A server that closed the connection read nothing of it: the record is not written.
  if (!kept.Send(record, size, std::chrono::milliseconds(0))) return 0;
  const auto deadline = std::chrono::steady_clock::now() + kWaitForInstance;
  while (true) {
    const bool woke = kept.AwaitAnswer(deadline);
    const long got = kept.TakeAnswer(answer, PipeRecordSize);
    if (got >= 0) return got;
    if (!woke) return -1;
  }
}

long TPipeClient::AwaitAnswer(platform::PipeConnection& connection, std::chrono::steady_clock::time_point readyDeadline,
                              uint8_t* bytes) {
  auto deadline = readyDeadline;
  bool answerDeadline = false;  // the deadline is that of the answer, no longer of the ready record
  while (true) {
    // Nothing can have come yet on the first round: each round waits, then reads.
    const bool woke = connection.AwaitAnswer(deadline);
    const long got = connection.TakeAnswer(bytes, PipeRecordSize);
    if (got >= 0) return got;
    if (!woke && !connection.ReadyTaken()) {
      // Still queued behind a busy server: what was written is never read.
      throw EPipeError(messages::kPipeDoesNotExist);
    }
    if (!woke && answerDeadline) return -1;
    if (!answerDeadline && connection.ReadyTaken()) {
      // Taken without the answer yet: the answer has its own time from here.
      deadline = std::chrono::steady_clock::now() + kCallTimeout;
      answerDeadline = true;
    }
  }
}

std::string TPipeClient::Transact(const std::string& text, platform::PipeConnection* kept) {
  if (text.size() > static_cast<size_t>(PipeDataSize)) throw EPipeError(messages::kTextTooLong);
  TPipeRecord request;
  FillDataRecord(request, text);
  TPipeRecord reply;
  SendRecord(request, reply, kept);
  return RecordText(reply);
}

}  // namespace pipes
