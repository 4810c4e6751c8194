/*
 * Streams a restored file to disk through a fixed pool of aligned blocks and a writer thread of
 * its own. Append copies bytes into the block being filled and queues it when full. Write, on the
 * writer thread, writes each queued block at its recorded offset and returns it to the free list.
 * Finish queues the last partial block, waits for the queue to drain, then trims, syncs and
 * closes. Both threads share queued_, free_, busy_, stopping_ and error_ under lock_, signalled
 * through changed_, and a write error kept in error_ is thrown on the caller's thread.
 */
#include "standin/sql/backup/RestoredFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "standin/sql/Messages.h"
#include "standin/sql/backup/BackupMedia.h"
#include "standin/sql/store/SqliteDb.h"

namespace standin::sql {

RestoredFile::RestoredFile(const std::string& path, std::string device) : device_(std::move(device)) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  fd_ = ::open(path.c_str(), kFlags | O_DIRECT, kDatabaseFileMode);
  if (fd_ < 0 && errno == EINVAL) {  // a file system without unbuffered writes
    direct_ = false;
    fd_ = ::open(path.c_str(), kFlags, kDatabaseFileMode);
  }
  if (fd_ < 0) throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {path, std::strerror(errno)}));
  // All buffers are allocated before the writer starts. On a failed allocation the fd is closed
  // here, because the destructor does not run for a throwing constructor; memory_'s deleters free
  // the buffers already made.
  for (size_t i = 0; i < kBlocks; ++i) {
    void* data = std::aligned_alloc(kAlignment, kBlockBytes);
    if (data == nullptr) {
      ::close(fd_);
      throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {path, std::strerror(ENOMEM)}));
    }
    memory_.emplace_back(static_cast<uint8_t*>(data), std::free);
    free_.push_back(Block{memory_.back().get()});
  }
  // Started last, so that no throw above leaves a joinable thread behind.
  writer_ = std::thread([this] { Write(); });
}

RestoredFile::~RestoredFile() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock so that the writer's wait cannot miss the wake-up.
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
  // Finish leaves fd_ at -1, so a finished file is not closed a second time.
  if (fd_ >= 0) ::close(fd_);
}

void RestoredFile::Append(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (!have_filling_) {
      filling_ = TakeFreeBlock();
      filling_.used = 0;
      // A block's file offset is the byte count before it: appending 5 MiB to an empty file fills
      // the block at 0 with 4 MiB, queues it, and leaves 1 MiB in a block at offset 4194304.
      filling_.offset = length_;
      have_filling_ = true;
    }
    const size_t taken = std::min(size, kBlockBytes - filling_.used);
    std::memcpy(filling_.data + filling_.used, data, taken);
    filling_.used += taken;
    length_ += static_cast<int64_t>(taken);
    data += taken;
    size -= taken;
    if (filling_.used == kBlockBytes) {
      Queue(filling_);
      have_filling_ = false;
    }
  }
}

void RestoredFile::Finish() {
  if (have_filling_ && filling_.used > 0) Queue(filling_);
  have_filling_ = false;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // busy_ covers the block the writer has already popped but not yet written, which an empty
    // queue alone would miss.
    changed_.wait(hold, [this] { return (queued_.empty() && !busy_) || error_ != 0; });
  }
  ThrowIfFailed();
  // the last block went out whole, padded to the alignment: the file ends where its data does
  if (::ftruncate(fd_, length_) != 0 || ::fsync(fd_) != 0) FailWrite(errno);
  const int fd = fd_;
  // Cleared before close, so that a failing close, which throws, is not repeated by the
  // destructor.
  fd_ = -1;
  if (::close(fd) != 0) FailWrite(errno);
}

RestoredFile::Block RestoredFile::TakeFreeBlock() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return !free_.empty() || error_ != 0; });
  if (error_ != 0) FailWrite(error_);
  Block block = free_.front();
  free_.pop_front();
  return block;
}

void RestoredFile::Queue(Block full) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queued_.push_back(full);
  }
  changed_.notify_all();
}

void RestoredFile::Write() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || !queued_.empty(); });
    if (stopping_) return;
    const Block block = queued_.front();
    queued_.pop_front();
    busy_ = true;
    const bool failed = error_ != 0;  // after a failure the rest is only handed back
    hold.unlock();
    const int error = failed ? 0 : WriteBlock(block);
    hold.lock();
    busy_ = false;
    free_.push_back(block);
    if (error != 0 && error_ == 0) error_ = error;
    changed_.notify_all();
  }
}

// 0, or the errno of the failed write. REQUIRES: on the writer thread.
int RestoredFile::WriteBlock(const Block& full) {
  size_t size = full.used;
  if (direct_) {
    // Direct writes go out in whole alignment units: 100 bytes used become a 4096-byte write with
    // the tail zeroed, and Finish's ftruncate cuts the padding off again.
    size = (size + kAlignment - 1) / kAlignment * kAlignment;
    std::memset(full.data + full.used, 0, size - full.used);
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, full.data + done, size - done, full.offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL && direct_) {  // refused unbuffered after all: through the cache
      direct_ = false;
      if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_DIRECT) != 0) return errno;
      continue;
    }
    if (n < 0) return errno;
    // A zero-byte write would loop forever, so it counts as a full disk.
    if (n == 0) return ENOSPC;
    done += static_cast<size_t>(n);
  }
  // through the cache: the disk starts on the block now, so the flush at the end waits for the last
  if (!direct_) (void)::sync_file_range(fd_, full.offset, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  return 0;
}

void RestoredFile::FailWrite(int error) const {
  throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {device_, std::strerror(error)}));
}

void RestoredFile::ThrowIfFailed() {
  std::lock_guard<std::mutex> hold(lock_);
  if (error_ != 0) FailWrite(error_);
}

}  // namespace standin::sql
