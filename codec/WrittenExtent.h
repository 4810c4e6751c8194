#pragma once
// TWrittenExtent: how far a file being written is stored, told by its writer to a reader
// that follows it (the verification that runs beside a backup). The writer advances the
// extent only to ends of whole chunks that its writes have handed to the file, so that a
// follower reads back what the file holds (the kernel's copy, through a descriptor of its
// own), never the writer's memory, and never a chunk the writer is still writing.
//
// Threads: Advance on the writer's thread; Finish on any thread, once no more writes come
// (the writer succeeded or failed alike); the waits on the follower's thread. All calls
// meet under the object's lock.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "codec/BlockSource.h"

namespace codec {

class TWrittenExtent {
 public:
  // The file is stored up to End (an end of a chunk). An End below the last is ignored.
  void Advance(std::int64_t End);
  // No more bytes come: the waits return what is stored.
  void Finish();
  // Waits until more than Position is stored or the writing ended; returns the stored length.
  std::int64_t WaitBeyond(std::int64_t Position);
  // Waits until End is stored or the writing ended; returns the stored length.
  std::int64_t WaitFor(std::int64_t End);

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::int64_t FEnd = 0;
  bool FFinished = false;
};

// The regular file open at Descriptor (read through a duplicate of it), as far as Extent
// says it is stored: its size is the stored length, reached once the follower has read all
// before it (or the writing ended), and a read waits for its bytes. The follower reads from
// From on (the first chunk). A streaming source to its reader (ReadsAnywhereCheaply is
// false): the file's end is checked as it is decoded. Throws as OpenFileSource does.
std::unique_ptr<TBlockSource> OpenFollowingSource(int Descriptor, const std::string& FileName,
                                                  std::shared_ptr<TWrittenExtent> Extent, std::int64_t From);

}  // namespace codec
