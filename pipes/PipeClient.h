#pragma once
// Delivers one record to a peer's pipe and returns the peer's answer (the
// acknowledgement). Used by one thread; any number of clients may send at once and then
// wait in turn for the peer's single pipe instance.
#include <sys/types.h>

#include <chrono>
#include <string>

#include "pipes/PipeRecord.h"
#include "platform/PipeAccess.h"
#include "platform/PipeConnection.h"

namespace pipes {

class TPipeClient {
 public:
  static constexpr std::chrono::milliseconds kWaitForInstance{10000};
  static constexpr std::chrono::milliseconds kCallTimeout{10000};

  // `server` is "." (or empty) for this machine, the only one reachable. `peer` is the
  // rule the process serving the pipe must meet (its account); by default root or this
  // process's own account.
  TPipeClient(const std::string& server, const std::string& pipeName,
              platform::PipeAccess peer = platform::PipeAccess().AdmitRoot());

  // Sends a copy of `request` with its Size set to DataLength + 12 and reads the answer
  // into `reply` (Size: bytes read). When the exchange fails or the caller is refused,
  // `reply` has DataLength 0. Throws EPipeError "PIPE does not exist." when no instance
  // of the peer pipe becomes free within kWaitForInstance, "PIPE is served by an
  // account that may not serve it." when the peer rule refuses the pipe's server (nothing
  // was sent then). A name no socket can carry throws "PIPE does not exist." followed by
  // the reason (a socket path too long names the path and the limit).
  // With `kept`: an open connection there (from an earlier exchange with this pipe) carries
  // the record; one the server closed before it read the record is replaced by a new
  // connection; one that gets no answer within kWaitForInstance throws "PIPE does not
  // exist." as a caller still queued does. After an answered exchange `kept` holds the
  // connection, else it is closed.
  // REQUIRES: 0 <= request.DataLength <= PipeDataSize.
  void SendRecord(const TPipeRecord& request, TPipeRecord& reply, platform::PipeConnection* kept = nullptr);

  // Sends `text` as one data record and returns the answer's text. Throws as SendRecord,
  // and EPipeError "PIPE message too long." for a text beyond PipeDataSize characters.
  std::string Transact(const std::string& text, platform::PipeConnection* kept = nullptr);

  const std::string& PipePath() const { return FPipePath; }
  // The process that served the last SendRecord's connection; 0 when none did.
  pid_t ServerPid() const { return FServerPid; }

 private:
  std::string BadNameText() const;
  // Waits for the answer to a started exchange, for the ready record until `readyDeadline`
  // and then kCallTimeout for the answer. Returns its size; 0 or less when none came. Throws
  // "PIPE does not exist." when the server did not take this caller by `readyDeadline`.
  long AwaitAnswer(platform::PipeConnection& connection, std::chrono::steady_clock::time_point readyDeadline,
                   uint8_t* bytes);
  // One exchange on a kept connection: the answer's size; 0 when the connection ended
  // before one (the server took nothing), -1 when none came within kWaitForInstance.
  long ExchangeOnKept(platform::PipeConnection& kept, const uint8_t* record, size_t size, uint8_t* answer);

  std::string FServer;
  std::string FPipeName;
  std::string FPipePath;
  platform::PipeAccess FPeer;
  pid_t FServerPid = 0;
};

}  // namespace pipes
