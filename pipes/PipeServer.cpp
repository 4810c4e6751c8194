#include "pipes/PipeServer.h"

#include <array>
#include <chrono>

#include "pipes/Messages.h"
#include "pipes/PipeError.h"

namespace pipes {
namespace {

// How long the server waits for the record of a connected caller, and for its
// acknowledgement to be taken.
constexpr std::chrono::milliseconds kRecordTimeout{10000};

}  // namespace

std::string FormatPipePath(const std::string& server, const std::string& pipeName) {
  return "\\\\" + (server.empty() ? std::string(".") : server) + "\\pipe\\" + pipeName;
}

bool IsLocalServer(const std::string& server) { return server.empty() || server == "."; }

std::unique_ptr<platform::PipeListener> OpenPipeListener(const std::string& pipeName,
                                                         const platform::PipeAccess& access,
                                                         platform::PipeListener::Waking waking) {
  using Result = platform::PipeListener::OpenResult;
  std::unique_ptr<platform::PipeListener> listener;
  std::string reason;
  const Result opened = platform::PipeListener::Open(pipeName, access, &listener, &reason, waking);
  if (opened == Result::kExists) throw EPipeError(messages::kPipeExistsAlready);
  if (opened != Result::kOpened)
    throw EPipeError(reason.empty() ? messages::kCouldNotCreatePipe : messages::kCouldNotCreatePipe + (" " + reason));
  return listener;
}

TPipeServer::TPipeServer(const std::string& server, const std::string& pipeName,
                         const platform::PipeAccess& access, RecordHandler onRecord)
    : FPipePath(FormatPipePath(server, pipeName)), FOnRecord(std::move(onRecord)) {
  if (!IsLocalServer(server)) throw EPipeError(messages::kCouldNotCreatePipe);
  FHandle = OpenPipeListener(pipeName, access);
  FThread = std::thread([this] { Execute(); });
}

TPipeServer::~TPipeServer() { ClosePipe(); }

void TPipeServer::ClosePipe() {
  if (!FHandle) return;
  FHandle->Wake();
  if (FThread.joinable()) FThread.join();
  FHandle.reset();
}

void TPipeServer::Execute() {
  while (true) {
    FListening = true;
    FListening.notify_all();
    std::optional<platform::PipeConnection> connection = FHandle->Accept(platform::PipeListener::ReadyRecord::kLeaveToServer);
    if (!connection) return;  // the pipe is being closed (ClosePipe's wake-up)
    if (ServeConnection(*connection, FOnRecord)) FHandle->Keep(std::move(*connection));
  }  // a connection not kept closes here
}

bool ServeConnection(platform::PipeConnection& connection, const TPipeServer::RecordHandler& onRecord) {
  uint8_t bytes[PipeRecordSize];
  // A caller mostly writes its record with its connect: then the ready record and the
  // acknowledgement go out together, and the record counts only once they went out.
  long got = connection.TakeRecord(bytes, sizeof bytes);
  if (got == 0) return false;  // the caller gave up, or closed a kept connection
  const bool readyFirst = got < 0;  // a caller that waits for the ready record before it writes
  if (readyFirst) {
    if (!connection.SendReady()) return false;
    got = connection.Receive(bytes, sizeof bytes, kRecordTimeout);
  }
  TPipeRecord rec;
  if (got >= PipeHeaderSize) DecodeRecord(bytes, static_cast<size_t>(got), rec);
  // Only this process ends its server (ClosePipe wakes the thread in-process): a stop
  // record from a caller would silence the pipe while its owner still counts as serving.
  if (got < PipeHeaderSize || rec.Kind == pkStop) {
    if (!readyFirst) connection.SendReady();  // taken, and nothing to acknowledge or hand on
    return false;
  }
  const std::array<uint8_t, PipeRecordSize>& ack = AckRecordBytes();
  // A sender that did not get the acknowledgement sends again: handing the record on
  // now would deliver it twice.
  const bool acknowledged = readyFirst ? connection.Send(ack.data(), ack.size(), kRecordTimeout)
                                       : connection.SendReady(ack.data(), ack.size(), kRecordTimeout);
  if (!acknowledged) return false;
  if (rec.Kind == pkData && onRecord) {
    platform::PipePeer sender;
    if (!connection.ReadPeer(&sender)) sender = platform::PipePeer();
    try {
      onRecord(rec, sender);
    } catch (...) {
      // The owner's failure must not end the pipe; the sender has its acknowledgement.
    }
  }
  return true;
}

}  // namespace pipes
