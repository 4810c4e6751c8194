/*
 * One thread polls an eventfd and the listening socket of every open pipe, and serves one queued
 * caller of each pipe that polls ready through ServeConnection. Open registers a listener under a
 * new id and wakes the thread; Close erases it and waits for the thread's next round, which takes
 * its pipes anew from FPipes under FLock. Each round keeps shared_ptrs of its pipes in polled, so
 * a pipe erased mid-round stays alive until that round ends.
 */
#include "pipes/PipeHub.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pipes/Messages.h"
#include "pipes/PipeError.h"

namespace pipes {

// Non-blocking counter: every Wake adds to it and one read in Execute drains it whole, so several
// wakes cost a single round.
TPipeHub::TPipeHub() : FWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (FWakeFd < 0) throw EPipeError(messages::kCouldNotCreatePipe);
  FThread = std::thread([this] { Execute(); });
}

TPipeHub::~TPipeHub() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    // Set under FLock, where Execute checks it at each round start and before each pipe it serves.
    FStopping = true;
  }
  Wake();
  FThread.join();
  ::close(FWakeFd);
}

void TPipeHub::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(FWakeFd, &one, sizeof one);
}

TPipeHub::TPipeId TPipeHub::Open(const std::string& pipeName, const platform::PipeAccess& access,
                                 TPipeServer::RecordHandler onRecord) {
  using Result = platform::PipeListener::OpenResult;
  auto pipe = std::make_shared<TPipe>();
  std::string reason;
  const Result opened = platform::PipeListener::Open(pipeName, access, &pipe->Listener, &reason);
  if (opened == Result::kExists) throw EPipeError(messages::kPipeExistsAlready);
  if (opened != Result::kOpened)
    throw EPipeError(reason.empty() ? messages::kCouldNotCreatePipe : messages::kCouldNotCreatePipe + (" " + reason));
  pipe->OnRecord = std::move(onRecord);
  TPipeId id;
  {
    std::lock_guard<std::mutex> hold(FLock);
    id = FNextId++;
    FPipes.emplace(id, std::move(pipe));
  }
  Wake();  // the socket queues callers already; the thread now polls it too
  return id;
}

void TPipeHub::Close(TPipeId id) {
  std::unique_lock<std::mutex> hold(FLock);
  if (FPipes.erase(id) == 0) return;
  // The thread's next round starts without the pipe: by then no handler of it runs and
  // the thread holds it no more, so its socket is gone when this returns.
  const std::uint64_t round = FRounds;
  Wake();
  FRoundStarted.wait(hold, [&] { return FRounds != round || FStopping; });
}

void TPipeHub::Execute() {
  std::vector<pollfd> entries;
  std::vector<std::pair<TPipeId, std::shared_ptr<TPipe>>> polled;  // entries[i + 1]
  for (;;) {
    polled.clear();
    entries.assign(1, pollfd{FWakeFd, POLLIN, 0});
    {
      std::lock_guard<std::mutex> hold(FLock);
      ++FRounds;
      FRoundStarted.notify_all();
      if (FStopping) return;
      for (const auto& [id, pipe] : FPipes) {
        entries.push_back(pollfd{pipe->Listener->Descriptor(), POLLIN, 0});
        polled.emplace_back(id, pipe);
      }
    }
    // No timeout: only a wake or a ready socket ends the wait; an interrupted poll just starts a
    // new round.
    if (::poll(entries.data(), entries.size(), -1) < 0 && errno != EINTR) return;
    if (entries[0].revents != 0) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t got = ::read(FWakeFd, &count, sizeof count);
    }
    for (size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].revents == 0) continue;
      const auto& [id, pipe] = polled[i - 1];
      {
        std::lock_guard<std::mutex> hold(FLock);
        if (FStopping) return;
        if (!FPipes.count(id)) continue;  // closed since the round began
      }
      if (std::optional<platform::PipeConnection> connection = pipe->Listener->TakeQueued())
        ServeConnection(*connection, pipe->OnRecord);
    }
  }
}

}  // namespace pipes
