#pragma once
// One endpoint of the command pipes: its own listening pipe, the messages received on
// it, and a sender that delivers a text of any length to a peer pipe as a series of
// acknowledged messages of at most MessageChunkSize payload characters. A connection to a
// peer pipe is kept after an answered message and carries the next one to that pipe.
//
// A command sent with Send carries a new id; the endpoint then takes a reply (a message
// that is no command) only when it carries the id of one of its latest commands, so that
// no one but the command's receiver can answer it. Reply answers a received command: only
// at a pipe served by the very process that sent it, with the command's id.
//
// Threads: the received list is filled by the endpoint's pipe thread (or, for a pipe
// opened by ListenWithoutThread, by the owner's thread inside ServeFor) and read by any
// thread through Received(), which holds the endpoint's lock; a message is in the list
// only once complete. Send and SendMessage may be called from several threads at once.
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pipes/DataInfo.h"
#include "pipes/KeptConnections.h"
#include "pipes/PipeRecord.h"
#include "pipes/PipeServer.h"
#include "platform/PipeAccess.h"
#include "platform/PipeListener.h"

namespace pipes {

class TCommunication {
 public:
  static constexpr int kSendAttempts = 20;
  static constexpr std::chrono::milliseconds kAttemptPause{100};

  // Called in the pipe thread after `message` was added to the list; it stays there
  // until the list is cleared. An exception it raises is dropped.
  using ReceiveHandler = std::function<void(TDataInfo& message)>;

  // The received list, held under the endpoint's lock for the life of this object.
  class ReceivedAccess {
   public:
    ReceivedAccess(std::mutex& lock, TRreceivedList& list) : FLock(lock), FList(list) {}
    TRreceivedList& operator*() const { return FList; }
    TRreceivedList* operator->() const { return &FList; }

   private:
    std::unique_lock<std::mutex> FLock;
    TRreceivedList& FList;
  };

  TCommunication() = default;
  // Closes the pipe (waiting for a running OnReceive), then frees the messages.
  ~TCommunication();
  TCommunication(const TCommunication&) = delete;
  TCommunication& operator=(const TCommunication&) = delete;

  // REQUIRES: before Listen.
  void SetOnReceive(ReceiveHandler handler) { FOnReceive = std::move(handler); }
  // The answer address of a sending endpoint that does not listen. REQUIRES: before
  // any Send, and not after Listen.
  void SetPipeName(const std::string& pipeName) { FPipeName = pipeName; }
  const std::string& PipeName() const { return FPipeName; }
  // Who may serve the pipes this endpoint sends to (checked before anything is sent);
  // by default root or this process's own account. REQUIRES: before any Send.
  void SetPeerAccess(const platform::PipeAccess& access) { FPeerAccess = access; }
  // The connections this endpoint keeps to its peer pipes, shared with others (a kept
  // connection is used again only while its server meets the peer rule). REQUIRES: before
  // any Send.
  void ShareKeptConnections(std::shared_ptr<TKeptConnections> kept) { FKept = std::move(kept); }

  // Opens pipe `pipeName` for the callers `access` admits and returns once it serves.
  // Throws EPipeError "Requested PIPE exists already." or "Could not create PIPE.".
  // REQUIRES: called once.
  void Listen(const std::string& pipeName, const platform::PipeAccess& access);
  // The same with no thread: the pipe serves only while the owner waits in ServeFor, so a
  // caller that waits for its answer takes it on its own thread, without a hand-off to a
  // pipe thread and back. Callers that come meanwhile are queued by the socket.
  // REQUIRES: called once, instead of Listen.
  void ListenWithoutThread(const std::string& pipeName, const platform::PipeAccess& access);
  // Serves the pipe of ListenWithoutThread on this thread: waits at most `wait` for an
  // admitted caller and serves its record as the pipe thread would (OnReceive runs here).
  // True when a caller was served, false when none came in time.
  // REQUIRES: ListenWithoutThread; one thread at a time.
  bool ServeFor(std::chrono::milliseconds wait);

  // Delivers one message to `peerPipe`: up to kSendAttempts attempts, kAttemptPause
  // after each unacknowledged one. False when none was acknowledged. Throws
  // EPipeError "PIPE does not exist." at once when the peer pipe has no free instance
  // in time, "PIPE is served by an account that may not serve it." when the peer rule
  // refuses the pipe's server, and for a pipe name or code that does not fit its field.
  // `receiver` (may be null) gets the process that acknowledged it.
  bool SendMessage(const std::string& peerPipe, TDataInfo& message, pid_t* receiver = nullptr);

  // Sends `text` in pieces, the last marked last, all with `kind` and `code`; an empty
  // text as one empty piece. Stops at the first piece not acknowledged and returns
  // false; true when every piece was. Throws as SendMessage. `receiver` (may be null)
  // gets the process that acknowledged the last piece. A command's pieces carry a new
  // id, whose replies this endpoint then takes.
  bool Send(const std::string& peerPipe, TMessageKind kind, int code, const std::string& text,
            pid_t* receiver = nullptr);
  // Sends `text` as Send does, as the reply to `request` (a command this process received):
  // to the pipe request.FSender, only when that pipe is served by the process that sent the
  // request (its pid and user as the kernel gave them; the peer rule still applies), every
  // piece carrying the request's id. Throws as Send: "PIPE is served by an account that may
  // not serve it." when any other process serves the pipe, or the sender is not known.
  bool Reply(const TDataInfo& request, TMessageKind kind, int code, const std::string& text);

  ReceivedAccess Received() { return ReceivedAccess(FLock, FReceived); }

  // True while a connection kept from an answered message to `peerPipe` is held open by
  // its server: that server still runs. Any thread.
  bool PeerHoldsKeptConnection(const std::string& peerPipe) { return FKept->HoldsIdle(peerPipe); }

 private:
  // How many of its latest commands an endpoint takes replies to.
  static constexpr size_t kAnsweredCommands = 16;

  void HandleRecord(const TPipeRecord& rec, const platform::PipePeer& sender);
  bool SendPieces(const std::string& peerPipe, TDataInfo& message, const std::string& text,
                  const platform::PipeAccess& access, pid_t* receiver);
  bool SendMessageTo(const std::string& peerPipe, const TDataInfo& message, const platform::PipeAccess& access,
                     pid_t* receiver);

  std::string FPipeName;
  platform::PipeAccess FPeerAccess = platform::PipeAccess().AdmitRoot();
  ReceiveHandler FOnReceive;
  std::mutex FLock;
  TRreceivedList FReceived;
  std::deque<std::string> FCommandIds;  // of the latest commands sent, guarded by FLock
  std::shared_ptr<TKeptConnections> FKept = std::make_shared<TKeptConnections>();
  std::unique_ptr<platform::PipeListener> FOwnPipe;  // served by ServeFor
  std::unique_ptr<TPipeServer> FServer;  // last member: its thread uses the others
};

}  // namespace pipes
