#pragma once
// TBlockSource: where a reader of an ".akb" file takes its bytes from, by offset. A local
// file is read with pread on the descriptor it was opened with; other kinds (an object in a
// store) implement the same two calls.
//
// REQUIRES: one thread at a time per source (the reader's caller); an implementation may
// work with threads of its own behind these calls.
#include <cstdint>
#include <memory>
#include <string>

namespace codec {

class TBlockSource {
 public:
  virtual ~TBlockSource() = default;
  // The bytes the source holds now; a local file that is still being written may grow.
  virtual std::int64_t Size() = 0;
  // Copies up to Count bytes from Offset into Buffer and returns how many came: fewer only
  // at the end, or when a local file cannot be read. Throws std::exception naming the cause
  // when a source of another kind cannot deliver them.
  virtual std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) = 0;
  // True when a read at any offset costs about what its bytes cost (a local file); false
  // for a source that reaches far offsets by streaming (an object in a store).
  virtual bool ReadsAnywhereCheaply() const { return false; }
};

// The regular file open at Descriptor, read through a duplicate of it (the caller keeps
// and closes its own); whatever the file's name names later, this file is the one read.
// Throws codec::Exception (not an ".akb" file) for a descriptor of no regular file and
// std::system_error when it cannot be examined. FileName only names the file in messages.
std::unique_ptr<TBlockSource> OpenFileSource(int Descriptor, const std::string& FileName);

}  // namespace codec
