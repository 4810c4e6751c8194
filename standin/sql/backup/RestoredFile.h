#pragma once
// A database file that a RESTORE writes back: its bytes arrive in order, in pieces of any
// size, and go to the disk unbuffered (O_DIRECT) in large aligned blocks from a thread of
// the file's own while the next ones arrive, as a server writes its data files. Nothing
// passes through the page cache, so the flush at the end waits for no backlog and a
// restore leaves no gigabyte of dirty pages behind. Where the file system refuses
// unbuffered writes, the same blocks are written through the cache and flushed as they go.
//
// Threads: one thread calls Append and Finish; the writer thread is the object's own and
// ends with it. Failures throw MediaError (3271) with the statement's text.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin::sql {

class RestoredFile {
 public:
  // Creates (or empties) `path`; `device` names the media in the texts of write failures.
  RestoredFile(const std::string& path, std::string device);
  // Stops the writer after its block; a file not finished stays as far as it got.
  ~RestoredFile();
  RestoredFile(const RestoredFile&) = delete;
  RestoredFile& operator=(const RestoredFile&) = delete;

  // Takes `size` bytes after those before. A block that failed to write fails here or at a
  // later call.
  void Append(const uint8_t* data, size_t size);
  // Writes what is left, gives the file its exact length and flushes it: the file is
  // durable once this returns.
  void Finish();

 private:
  struct Block {
    uint8_t* data = nullptr;  // kBlockBytes, aligned for unbuffered writes
    size_t used = 0;
    int64_t offset = 0;
  };
  void Write();
  // The next block to fill; waits for one the writer has finished with.
  Block TakeFreeBlock();
  void Queue(Block full);
  int WriteBlock(const Block& full);
  [[noreturn]] void FailWrite(int error) const;
  void ThrowIfFailed();

  static constexpr size_t kBlockBytes = 4u << 20;
  static constexpr size_t kBlocks = 3;  // one filling, one queued, one being written
  static constexpr size_t kAlignment = 4096;

  std::string device_;
  int fd_ = -1;
  bool direct_ = true;
  int64_t length_ = 0;  // bytes appended
  std::vector<std::unique_ptr<uint8_t, void (*)(void*)>> memory_;
  Block filling_;
  bool have_filling_ = false;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Block> queued_, free_;
  bool busy_ = false;  // the writer holds a block
  bool stopping_ = false;
  int error_ = 0;  // the first failed write's errno
  std::thread writer_;
};

}  // namespace standin::sql
