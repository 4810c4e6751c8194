/*
 * Puts the backup stream on its media behind one interface: a disk file read or written through
 * one buffer of the transfer size, or a virtual device set whose client gets numbered shared
 * buffers by command. A writer takes room from NextBuffer, fills it and passes the bytes used to
 * Send. A reader calls Receive until it returns 0. Either one ends with Finish once everything is
 * stored, or with Fail, which undoes what it can. Errors throw MediaError: 3201 when the media
 * cannot be opened, 3271 when a transfer fails.
 */
#include "standin/sql/backup/BackupMedia.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "standin/sql/Messages.h"
#include "vdevice/server/ServerDeviceSet.h"

namespace standin::sql {
namespace {

// Eight lowercase hex digits, zero padded: a result of 0x1A gives "0000001a".
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// Commands stay in flight on every buffer: the client answers them in order.
class VirtualDeviceMedia : public BackupMedia {
 public:
  // Every buffer of the set starts free; free_ holds the indices no command uses, and in_flight_
  // holds the commands submitted, oldest first.
  VirtualDeviceMedia(std::unique_ptr<vdevice::ServerDeviceSet> set, std::string name, bool writing)
      : set_(std::move(set)), name_(std::move(name)), writing_(writing) {
    for (uint32_t i = 0; i < set_->config().bufferCount; ++i) free_.push_back(i);
  }
  // A set destroyed before Finish is aborted, so the client sees the operation end.
  ~VirtualDeviceMedia() override { Fail(); }

  size_t capacity() const override { return set_->config().maxTransferSize; }

  // When every buffer is in flight, this waits for the oldest to complete. The buffer given is the
  // front of free_, which the following Send takes, so the two calls must be paired with no other
  // call between them.
  uint8_t* NextBuffer() override {
    if (free_.empty()) Reap();
    return set_->Buffer(free_.front());
  }

  // An empty send submits nothing and leaves the buffer free.
  void Send(size_t bytes) override {
    if (bytes == 0) return;
    if (free_.empty()) Reap();
    uint32_t buffer = free_.front();
    free_.pop_front();
    Check(set_->Submit(vdevice::kCommandWrite, buffer, static_cast<uint32_t>(bytes), nullptr));
    in_flight_.push_back({buffer, static_cast<uint32_t>(bytes)});
  }

  // The buffer from the previous call goes back first, since a caller asking again is done with
  // it. Each free buffer then gets a read of full capacity, and completions are taken in
  // submission order.
  size_t Receive(const uint8_t** data) override {
    if (returned_) {
      free_.push_back(*returned_);
      returned_.reset();
    }
    while (!at_end_ && !free_.empty()) {
      uint32_t buffer = free_.front();
      free_.pop_front();
      Check(set_->Submit(vdevice::kCommandRead, buffer, static_cast<uint32_t>(capacity()), nullptr));
      in_flight_.push_back({buffer, static_cast<uint32_t>(capacity())});
    }
    while (!in_flight_.empty()) {
      vdevice::DeviceCompletion done;
      Check(set_->WaitCompletion(&done));
      Pending p = in_flight_.front();
      in_flight_.pop_front();
      if (done.completionCode != vdevice::kCompletionSuccess && done.completionCode != vdevice::kCompletionHandleEof)
        throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {name_, "(error " + std::to_string(done.completionCode) + ")"}));
      // A read that fills less than its buffer marks the end: no more reads are submitted, but
      // those already in flight are still drained.
      if (done.bytesTransferred < p.size) at_end_ = true;
      // An empty completion gives the caller nothing, so its buffer goes back to free_ and the
      // next completion is awaited.
      if (done.bytesTransferred == 0) {
        free_.push_back(p.buffer);
        continue;
      }
      returned_ = p.buffer;
      *data = set_->Buffer(p.buffer);
      return done.bytesTransferred;
    }
    // 0 comes only once nothing is in flight.
    return 0;
  }

  // A backup counts as written only once the client says its data is stored: a client
  // that fails to store its last piece fails the statement here, before any bookkeeping.
  void Finish() override {
    while (!in_flight_.empty()) Reap();
    // A reading set sends no flush, and Reap checks no read completions, so reads still
    // outstanding are drained without error.
    if (writing_) {
      vdevice::DeviceCompletion done;
      Check(set_->Execute(vdevice::kCommandFlush, 0, 0, &done));
      if (done.completionCode != vdevice::kCompletionSuccess)
        throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {name_, "(error " + std::to_string(done.completionCode) + ")"}));
    }
    set_->Close();
    finished_ = true;
  }

  // Runs once: after Finish, or after a call that failed in Check, finished_ is already set and no
  // Abort is sent.
  void Fail() override {
    if (finished_) return;
    finished_ = true;
    set_->Abort();
  }

 private:
  struct Pending {
    uint32_t buffer;
    uint32_t size;
  };

  // Pairs the next completion with the oldest command, which holds only because the client answers
  // in order. A write the client stores short fails, for example 1000 of 65536 bytes.
  void Reap() {
    vdevice::DeviceCompletion done;
    Check(set_->WaitCompletion(&done));
    Pending p = in_flight_.front();
    in_flight_.pop_front();
    free_.push_back(p.buffer);
    if (writing_ && (done.completionCode != vdevice::kCompletionSuccess || done.bytesTransferred != p.size))
      throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {name_, "(error " + std::to_string(done.completionCode) + ")"}));
  }

  void Check(vdevice::DeviceResult result) {
    if (result == vdevice::kDeviceOk) return;
    finished_ = true;
    throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {name_, "(error 0x" + Hex(result) + ")"}));
  }

  std::unique_ptr<vdevice::ServerDeviceSet> set_;
  std::string name_;
  bool writing_;
  std::deque<uint32_t> free_;
  std::deque<Pending> in_flight_;
  std::optional<uint32_t> returned_;
  bool at_end_ = false;
  bool finished_ = false;
};

// Reads or writes in sequence through one buffer sized to the transfer size; start_ is where this
// set begins, the file's length when it was opened for writing.
class DiskMedia : public BackupMedia {
 public:
  DiskMedia(int fd, std::string path, size_t transfer, bool writing, off_t start)
      : fd_(fd), path_(std::move(path)), buffer_(transfer), writing_(writing), start_(start) {}
  ~DiskMedia() override {
    if (fd_ >= 0) ::close(fd_);
  }
  size_t capacity() const override { return buffer_.size(); }
  uint8_t* NextBuffer() override { return buffer_.data(); }
  // Loops until every byte is out, since write may store fewer; an interrupted call is retried.
  void Send(size_t bytes) override {
    size_t done = 0;
    while (done < bytes) {
      ssize_t n = ::write(fd_, buffer_.data() + done, bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {path_, std::strerror(errno)}));
      done += static_cast<size_t>(n);
    }
  }
  // Returns 0 at end of file, and a short read as it comes.
  size_t Receive(const uint8_t** data) override {
    for (;;) {
      ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {path_, std::strerror(errno)}));
      *data = buffer_.data();
      return static_cast<size_t>(n);
    }
  }
  // Returns how many bytes were not skipped: 0 when the seek succeeds, and all of them when
  // writing, when the count does not fit off_t, or when lseek fails.
  uint64_t Skip(uint64_t bytes) override {
    // A seek past the end is found by the next read, which then gives nothing.
    if (writing_ || bytes > static_cast<uint64_t>(INT64_MAX) || ::lseek(fd_, static_cast<off_t>(bytes), SEEK_CUR) < 0) return bytes;
    return 0;
  }
  void Finish() override {
    if (writing_ && ::fsync(fd_) != 0) throw MediaError(3271, FormatMessage(kDeviceWriteFailed, {path_, std::strerror(errno)}));
  }
  void Fail() override {
    // A half-written set must not stay behind the sets before it.
    if (writing_ && !failed_ && ::ftruncate(fd_, start_) != 0) {
      // Nothing more can be done: the statement is failing already.
    }
    failed_ = true;
  }

 private:
  int fd_;
  std::string path_;
  std::vector<uint8_t> buffer_;
  bool writing_;
  off_t start_;
  bool failed_ = false;
};

}  // namespace

// The request's buffer count, block size and transfer size configure the set, and Open waits up to
// open_timeout_ms for the client.
std::unique_ptr<BackupMedia> OpenVirtualDevice(const DeviceRequest& r, bool for_writing) {
  vdevice::ServerDeviceConfig config;
  config.bufferCount = r.buffer_count;
  config.blockSize = r.block_size;
  config.maxTransferSize = r.max_transfer_size;
  std::unique_ptr<vdevice::ServerDeviceSet> set;
  vdevice::DeviceResult result = vdevice::ServerDeviceSet::Open(r.instance, r.name, config, r.open_timeout_ms, &set);
  if (result != vdevice::kDeviceOk) throw MediaError(3201, FormatMessage(kDeviceOpenFailed, {r.name, Hex(result)}));
  return std::make_unique<VirtualDeviceMedia>(std::move(set), r.name, for_writing);
}

// Without append the file is truncated, so the set starts at 0. With append the file is opened
// without O_APPEND, and the seek to its end places the first write after the sets already there.
// New files get mode 0640.
std::unique_ptr<BackupMedia> OpenDiskFile(const std::string& path, bool for_writing, size_t transfer_size, bool append) {
  int flags = !for_writing ? O_RDONLY : append ? O_WRONLY | O_CREAT : O_WRONLY | O_CREAT | O_TRUNC;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0640);
  if (fd < 0) throw MediaError(3201, FormatMessage(kDiskOpenFailed, {path, std::to_string(errno), std::strerror(errno)}));
  off_t start = for_writing ? ::lseek(fd, 0, SEEK_END) : 0;
  if (start < 0) {
    // errno is saved before close, which may change it.
    int error = errno;
    ::close(fd);
    throw MediaError(3201, FormatMessage(kDiskOpenFailed, {path, std::to_string(error), std::strerror(error)}));
  }
  return std::make_unique<DiskMedia>(fd, path, transfer_size, for_writing, start);
}

}  // namespace standin::sql
