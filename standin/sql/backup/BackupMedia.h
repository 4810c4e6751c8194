#pragma once
// Where a backup stream goes to or comes from: a virtual device (the server side of
// vdevice/) or a disk file. The statement's thread drives a media object alone.
//
// Writing: fill NextBuffer() (capacity() bytes), hand it over with Send(n), end with
// Finish(). Reading: Receive() gives the next piece (valid until the next call), 0 bytes
// at the end; Skip() passes over bytes where the media can seek. Fail() abandons the media: a device client sees an abort. Every failure
// throws MediaError with a text for the statement's error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace standin::sql {

struct MediaError : std::runtime_error {
  MediaError(int number_in, const std::string& text) : std::runtime_error(text), number(number_in) {}
  int number;  // 3201: the media did not open; 3271: a transfer failed
};

class BackupMedia {
 public:
  virtual ~BackupMedia() = default;
  virtual uint8_t* NextBuffer() = 0;
  virtual size_t capacity() const = 0;
  virtual void Send(size_t bytes) = 0;
  virtual size_t Receive(const uint8_t** data) = 0;
  // Passes over up to `bytes` of what Receive would give without reading them; returns
  // how many are left for the caller to read (all of them when the media cannot seek).
  virtual uint64_t Skip(uint64_t bytes) { return bytes; }
  virtual void Finish() = 0;
  virtual void Fail() = 0;
};

struct DeviceRequest {
  std::string instance;  // empty: the default instance
  std::string name;      // the device set
  uint32_t buffer_count = 6;
  uint32_t block_size = 65536;
  uint32_t max_transfer_size = 1048576;
  int open_timeout_ms = 10000;
};

// Throws MediaError (3201's text) when the device set does not open.
std::unique_ptr<BackupMedia> OpenVirtualDevice(const DeviceRequest& request, bool for_writing);
// Opens `path` for reading, or for writing: truncated, or with `append` after the sets
// it holds. A written file that fails goes back to the length it had.
std::unique_ptr<BackupMedia> OpenDiskFile(const std::string& path, bool for_writing, size_t transfer_size,
                                          bool append = false);

}  // namespace standin::sql
