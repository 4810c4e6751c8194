#include "pipes/PipeServer.h"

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
                                                         const platform::PipeAccess& access) {
  using Result = platform::PipeListener::OpenResult;
  std::unique_ptr<platform::PipeListener> listener;
  std::string reason;
  const Result opened = platform::PipeListener::Open(pipeName, access, &listener, &reason);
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
    std::optional<platform::PipeConnection> connection = FHandle->Accept();
    if (!connection) return;  // the pipe is being closed (ClosePipe's wake-up)
    ServeConnection(*connection, FOnRecord);
  }  // the connection closes here in every case
}

void ServeConnection(platform::PipeConnection& connection, const TPipeServer::RecordHandler& onRecord) {
  uint8_t bytes[PipeRecordSize];
  const long got = connection.Receive(bytes, sizeof bytes, kRecordTimeout);
  if (got < PipeHeaderSize) return;  // nothing to acknowledge or hand on
  TPipeRecord rec;
  DecodeRecord(bytes, static_cast<size_t>(got), rec);
  // Only this process ends its server (ClosePipe wakes the thread in-process): a stop
  // record from a caller would silence the pipe while its owner still counts as serving.
  if (rec.Kind == pkStop) return;

  uint8_t ack[PipeRecordSize];
  EncodeRecord(AckRecord(), sizeof ack, ack);
  // A sender that did not get the acknowledgement sends again: handing the record on
  // now would deliver it twice.
  if (!connection.Send(ack, sizeof ack, kRecordTimeout)) return;
  if (rec.Kind != pkData || !onRecord) return;
  try {
    onRecord(rec);
  } catch (...) {
    // The owner's failure must not end the pipe; the sender has its acknowledgement.
  }
}

}  // namespace pipes
