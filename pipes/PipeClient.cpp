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

void TPipeClient::SendRecord(const TPipeRecord& request, TPipeRecord& reply) {
  using Result = platform::PipeConnection::ConnectResult;
  TPipeRecord copy = request;
  UpdateRecordSize(copy);
  uint8_t bytes[PipeRecordSize];
  EncodeRecord(copy, static_cast<size_t>(copy.Size), bytes);
  // The record goes with the connection: the exchange is one round trip (PipeConnection.h).
  platform::PipeConnection connection;
  const Result connected = IsLocalServer(FServer)
                               ? platform::PipeConnection::Connect(FPipeName, kWaitForInstance, &connection, &FPeer,
                                                                   bytes, static_cast<size_t>(copy.Size))
                               : Result::kBadName;
  if (connected == Result::kBadName) throw EPipeError(BadNameText());
  if (connected == Result::kNoInstance) throw EPipeError(messages::kPipeDoesNotExist);
  if (connected == Result::kUntrustedServer) throw EPipeError(messages::kPipeServerNotTrusted);

  reply = TPipeRecord();
  FServerPid = 0;
  if (connected != Result::kReady) return;
  platform::PipePeer server;
  if (connection.ReadPeer(&server)) FServerPid = server.pid;
  const long got = connection.Receive(bytes, sizeof bytes, kCallTimeout);
  if (got < PipeHeaderSize) return;
  DecodeRecord(bytes, static_cast<size_t>(got), reply);
}

std::string TPipeClient::Transact(const std::string& text) {
  if (text.size() > static_cast<size_t>(PipeDataSize)) throw EPipeError(messages::kTextTooLong);
  TPipeRecord request;
  FillDataRecord(request, text);
  TPipeRecord reply;
  SendRecord(request, reply);
  return RecordText(reply);
}

}  // namespace pipes
