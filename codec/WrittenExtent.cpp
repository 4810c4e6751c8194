/*
 * Publishes how far a writer has stored its file to a follower on another thread. Advance only
 * ever raises the shared end, and Finish releases every wait; both change state under the lock and
 * notify after it is dropped, and the waits block on the same condition. TFollowingSource turns
 * those waits into a block source whose size and reads never run ahead of the stored end.
 */
#include "codec/WrittenExtent.h"

#include <algorithm>

namespace codec {

void TWrittenExtent::Advance(std::int64_t End) {
  {
    const std::lock_guard<std::mutex> hold(FLock);
    if (End <= FEnd) return;
    FEnd = End;
  }
  // Notifying after the lock is released lets a woken follower take it at once; an End at or below
  // the last one returned early and woke no one.
  FChanged.notify_all();
}

void TWrittenExtent::Finish() {
  {
    const std::lock_guard<std::mutex> hold(FLock);
    FFinished = true;
  }
  FChanged.notify_all();
}

// More than Position stored means an end of at least Position + 1: with Position 0, the wait ends
// once one byte is stored.
std::int64_t TWrittenExtent::WaitBeyond(std::int64_t Position) { return WaitFor(Position + 1); }

std::int64_t TWrittenExtent::WaitFor(std::int64_t End) {
  std::unique_lock<std::mutex> hold(FLock);
  FChanged.wait(hold, [&] { return FFinished || FEnd >= End; });
  return FEnd;
}

namespace {

class TFollowingSource final : public TBlockSource {
 public:
  TFollowingSource(std::unique_ptr<TBlockSource> File, std::shared_ptr<TWrittenExtent> Extent, std::int64_t From)
      : FFile(std::move(File)), FExtent(std::move(Extent)), FRead(From) {}

  std::int64_t Size() override { return FExtent->WaitBeyond(FRead); }

  std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    // The read waits for its whole range, then asks the file only for what is stored: with Offset
    // 100, Count 50 and 120 stored when Finish came, 20 bytes are read, and a stored end below
    // Offset clamps the count to 0.
    const std::int64_t stored = FExtent->WaitFor(Offset + Count);
    const std::int64_t got = FFile->ReadAt(Buffer, std::clamp<std::int64_t>(stored - Offset, 0, Count), Offset);
    // Size waits for bytes past this mark, so the size it reports grows only as the follower reads
    // on.
    FRead = std::max(FRead, Offset + got);
    return got;
  }

 private:
  std::unique_ptr<TBlockSource> FFile;
  std::shared_ptr<TWrittenExtent> FExtent;
  std::int64_t FRead;  // the end of what the follower read
};

}  // namespace

std::unique_ptr<TBlockSource> OpenFollowingSource(int Descriptor, const std::string& FileName,
                                                  std::shared_ptr<TWrittenExtent> Extent, std::int64_t From) {
  return std::make_unique<TFollowingSource>(OpenFileSource(Descriptor, FileName), std::move(Extent), From);
}

}  // namespace codec
