/*
 * MultipartUpload writes a stream of bytes as a multipart upload. Write fills part 1, which is
 * held back, and then parts 2 and on. Send hands each full part to a bounded queue, which inFlight
 * worker threads drain, each with its own S3Client, recording each part's ETag in done_. One mutex
 * and condition variable guard the queue, the busy count, failure_ and done_. The first failed
 * part is stored in failure_, and every later Write, Send or Complete throws it. Complete sends
 * the last part and then part 1, waits for the queue to drain, completes the upload and checks the
 * stored size. OpenStream wraps all of this in a stdio stream.
 */
#include "objectstore/MultipartUpload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "objectstore/Messages.h"

namespace objectstore {

// Finds the smallest size that fits the stream into 10,000 parts, rounds it up to whole MiB and
// takes at least 16 MiB. For example, 200 GiB (214748364800 bytes) needs 21474837 bytes per part,
// which rounds up to 21 MiB. An expectedSize of 0 gives 16 MiB.
std::size_t ChoosePartSize(std::uint64_t expectedSize) {
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::uint64_t needed = (expectedSize + kMaxParts - 1) / kMaxParts;
  const std::uint64_t rounded = (needed + kMiB - 1) / kMiB * kMiB;
  return static_cast<std::size_t>(std::max<std::uint64_t>(kMinPartSize, rounded));
}

MultipartUpload::MultipartUpload(const S3Endpoint& endpoint, S3Url target, std::uint64_t expectedSize, int inFlight)
    : endpoint_(endpoint),
      url_(std::move(target)),
      where_(url_.ToString()),
      control_(endpoint),
      partSize_(ChoosePartSize(expectedSize)),
      inFlight_(std::max(1, inFlight)) {
  // The upload is created before any worker starts, so uploadId_ is set before a worker can read
  // it. If the constructor throws here, no thread exists yet.
  uploadId_ = control_.CreateMultipartUpload(url_.bucket, url_.key);
  // The reserve keeps first_ from reallocating while it fills; WriteAt copies straight into
  // first_.data().
  first_.reserve(partSize_);
  for (int i = 0; i < inFlight_; ++i) workers_.emplace_back([this] { Worker(); });
}

MultipartUpload::~MultipartUpload() {
  // Abort already stops the workers. A second StopWorkers then finds workers_ empty and only sets
  // stopping_.
  if (!completed_) Abort();
  StopWorkers();
}

// Parts after the 10,000th planned one would not fit: a stream larger than expected
// doubles its part size every 2,000 parts, so the limit is never reached.
std::size_t MultipartUpload::NextPartSize() const {
  // With a 16 MiB base, parts numbered 2 to 1999 get 16 MiB, parts 2000 to 3999 get 32 MiB, and
  // parts from 4000 get 64 MiB.
  std::size_t size = partSize_;
  for (int n = 2000; n <= nextNumber_; n += 2000) size *= 2;
  return size;
}

void MultipartUpload::RethrowFailure() {
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
}

void MultipartUpload::Write(const void* data, std::size_t size) {
  RethrowFailure();
  auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // first_ fills up to partSize_ first; every later byte goes to current_.
    std::vector<std::uint8_t>& into = first_.size() < partSize_ ? first_ : current_;
    const std::size_t limit = &into == &first_ ? partSize_ : NextPartSize();
    const std::size_t n = std::min(size, limit - into.size());
    into.insert(into.end(), bytes, bytes + n);
    bytes += n;
    size -= n;
    size_ += n;
    // Only current_ is sent when it is full. first_ stays in memory so WriteAt can still rewrite
    // it, and Complete sends it last.
    if (&into == &current_ && current_.size() == limit) {
      Send(Part{nextNumber_++, std::move(current_)});
      // The moved-from vector is reset to a known empty state before the reserve for the next
      // part, whose number has just grown.
      current_ = {};
      current_.reserve(NextPartSize());
    }
  }
}

void MultipartUpload::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  // Only bytes already written into part 1 can be rewritten. Anything beyond them throws, and
  // first_ is left unchanged.
  if (offset + size > first_.size())
    throw S3Error(S3Error::Kind::BadReply, "a rewrite past the first part of " + where_);
  std::memcpy(first_.data() + offset, data, size);
}

void MultipartUpload::Send(Part part) {
  std::unique_lock lock(mutex_);
  // Blocks until the queued and uploading parts together are fewer than inFlight_. Together with
  // first_ and current_, this keeps memory near (inFlight + 2) parts.
  changed_.wait(lock, [this] { return failure_ || static_cast<int>(queue_.size()) + busy_ < inFlight_; });
  // A failure recorded while this call waited is thrown here instead of queuing the part.
  if (failure_) std::rethrow_exception(failure_);
  queue_.push_back(std::move(part));
  changed_.notify_all();
}

void MultipartUpload::Worker() {
  // Each worker uses a client of its own, so uploads run in parallel without sharing a connection.
  S3Client client(endpoint_);
  for (;;) {
    Part part;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The worker only returns once the queue is empty, so StopWorkers lets queued parts finish.
      // Abort clears the queue first, so after an abort no part is left to send.
      if (queue_.empty()) return;
      part = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      // After a failure, popped parts are dropped without upload. busy_ goes back down and waiters
      // are woken so that Send and Complete see the change.
      if (failure_) {  // after a failure the rest are dropped
        --busy_;
        changed_.notify_all();
        continue;
      }
    }
    std::exception_ptr failed;
    std::string etag;
    try {
      // The upload runs outside the lock, so the other workers and the writer can proceed
      // meanwhile.
      etag = client.UploadPart(url_.bucket, url_.key, uploadId_, part.number, part.bytes);
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    --busy_;
    // Only the first failure is kept; later ones are discarded.
    if (failed && !failure_) failure_ = failed;
    if (!failed) done_.push_back({part.number, etag});
    changed_.notify_all();
  }
}

void MultipartUpload::StopWorkers() {
  {
    std::lock_guard lock(mutex_);
    // Can be called again: workers_ is cleared after the joins, so a second call joins nothing.
    stopping_ = true;
    changed_.notify_all();
  }
  for (auto& worker : workers_) worker.join();
  workers_.clear();
}

void MultipartUpload::Complete() {
  try {
    RethrowFailure();
    // The partial last part takes the next number. Part 1 goes last, after every WriteAt rewrite.
    // An empty stream sends only a part 1 of zero bytes.
    if (!current_.empty()) Send(Part{nextNumber_++, std::move(current_)});
    Send(Part{1, std::move(first_)});
    {
      std::unique_lock lock(mutex_);
      // Waits until every part is uploaded, or until a failure, which is thrown after the workers
      // stop.
      changed_.wait(lock, [this] { return failure_ || (queue_.empty() && busy_ == 0); });
    }
    StopWorkers();
    RethrowFailure();
    // Workers finish in any order, so the list is sorted by part number before completion.
    std::sort(done_.begin(), done_.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    control_.CompleteMultipartUpload(url_.bucket, url_.key, uploadId_, done_);
    // Set before the size check: once completion has succeeded, the Abort in the catch returns at
    // once, because there is no upload left to abort.
    completed_ = true;
    // A 200 proves nothing by itself: only an object of the size written is a backup.
    const std::optional<ObjectInfo> kept = control_.FindObject(url_.bucket, url_.key);
    if (!kept || kept->size != size_)
      throw S3Error(S3Error::Kind::BadReply, msg::kNotKept + where_ + " (" + std::to_string(size_) + " bytes written, " +
                                                 (kept ? std::to_string(kept->size) + " kept)" : "none kept)"));
  } catch (...) {
    // Any error, including a failed size check, aborts the upload and then propagates.
    Abort();
    throw;
  }
}

void MultipartUpload::Abort() {
  // Runs at most once, and does nothing after a successful completion.
  if (aborted_ || completed_) return;
  aborted_ = true;
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // The stored failure makes later Write, Send and Complete calls throw, makes workers drop
    // parts, and wakes any Send that is waiting.
    if (!failure_) failure_ = std::make_exception_ptr(S3Error(S3Error::Kind::NoSuchUpload, "the upload was abandoned: " + where_));
    changed_.notify_all();
  }
  StopWorkers();  // parts in flight end before the abort, so none lands after it
  try {
    control_.AbortMultipartUpload(url_.bucket, url_.key, uploadId_);
  } catch (const S3Error&) {
    // left to the clean-up of incomplete uploads at the next start
  }
}

namespace {

// The stream's position, kept apart from Size(), so that a seek back lets writes rewrite part 1.
// The stream owns the cookie, and close deletes it.
struct StreamCookie {
  MultipartUpload* upload;
  std::uint64_t position = 0;
};

}  // namespace

std::FILE* MultipartUpload::OpenStream() {
  cookie_io_functions_t functions{};
  // A write at the end appends; any other write rewrites part 1. Example: at position 10 with
  // Size() 25, a 20-byte write reaches byte 30, so WriteAt throws and the write returns 0.
  functions.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
    auto* c = static_cast<StreamCookie*>(cookie);
    try {
      if (c->position == c->upload->Size()) {
        c->upload->Write(data, size);
      } else {
        c->upload->WriteAt(c->position, data, size);
      }
      c->position += size;
      return static_cast<ssize_t>(size);
    } catch (...) {  // nothing may unwind through the stdio frames
      // 0, not -1: glibc's large-write path counts a -1 as one more byte still to write and
      // reads past the caller's buffer; 0 sets the stream's error and ends the write short.
      errno = EIO;
      return 0;
    }
  };
  functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
    auto* c = static_cast<StreamCookie*>(cookie);
    // SEEK_SET counts from 0 and SEEK_CUR from the position; any other whence counts from Size().
    // A target past the end or below 0 is refused.
    const std::int64_t base = whence == SEEK_SET ? 0
                              : whence == SEEK_CUR ? static_cast<std::int64_t>(c->position)
                                                   : static_cast<std::int64_t>(c->upload->Size());
    const std::int64_t target = base + *offset;
    if (target < 0 || target > static_cast<std::int64_t>(c->upload->Size())) {
      errno = EINVAL;
      return -1;
    }
    c->position = static_cast<std::uint64_t>(target);
    *offset = target;
    return 0;
  };
  functions.close = [](void* cookie) -> int {
    delete static_cast<StreamCookie*>(cookie);
    return 0;
  };
  auto* cookie = new StreamCookie{this};
  // The stream is write-only. If fopencookie fails, close never runs, so the cookie is deleted
  // here.
  std::FILE* stream = fopencookie(cookie, "w", functions);
  if (stream == nullptr) delete cookie;
  return stream;
}

}  // namespace objectstore
