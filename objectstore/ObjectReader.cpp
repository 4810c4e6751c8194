#include "objectstore/ObjectReader.h"

#include <algorithm>
#include <cstring>

#include "objectstore/Messages.h"

namespace objectstore {

namespace {

// A run of reads this long streams; shorter ones (a header and its description) are GETs
// of their own.
constexpr std::int64_t kStreamAfter = std::int64_t{1} << 20;
// A reply whose body fits in one segment can wait for our delayed acknowledgement at a
// store that holds its small sends back until then (Nagle): on loopback a GET of a chunk's
// 24-byte header took 45 ms, one of 1 MB 3 ms, and a restore's first megabyte, read chunk
// header by chunk header, took 0.4 s. A read smaller than this fetches this much from its
// offset, and the reads that follow come from that piece while they fall in it.
constexpr std::int64_t kSmallestFetch = std::int64_t{256} << 10;

}  // namespace

struct ObjectReader::Block {
  std::int64_t number = 0;
  std::vector<std::uint8_t> bytes;
  bool wanted = true;  // false once the reader has passed it: not fetched any more
  bool done = false;
  std::exception_ptr error;
};

ObjectReader::ObjectReader(const S3Endpoint& endpoint, const S3Url& object, ReadAheadPolicy policy, RetryPolicy retry)
    : endpoint_(endpoint), object_(object), policy_(policy), retry_(retry), client_(endpoint, retry) {
  policy_.blockBytes = std::max<std::size_t>(policy_.blockBytes, 1);
  try {
    const ObjectInfo info = client_.HeadObject(object_.bucket, object_.key);
    size_ = info.size;
    etag_ = info.etag;
    // Without an ETag no read could name the object it expects (If-Match): one replaced
    // midway would mix two files unseen.
    if (etag_.empty()) throw S3Error(S3Error::Kind::BadReply, msg::kNoETag + object_.ToString());
  } catch (const S3Error& error) {
    // A HEAD reply has no body: one byte asked with a GET brings the store's own Code (the
    // bucket missing rather than the key, which key was refused and why).
    if (error.kind() == S3Error::Kind::AccessDenied || error.kind() == S3Error::Kind::NoSuchKey) {
      std::uint8_t byte = 0;
      client_.GetRange(object_.bucket, object_.key, 0, std::span(&byte, 1));
    }
    throw;
  }
}

ObjectReader::~ObjectReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// Errors of a read name the object; a transient one was retried already.
void ObjectReader::Raise(const S3Error& error) const {
  const std::string where = object_.ToString();
  if (error.httpStatus() == 412)
    throw S3Error(S3Error::Kind::HttpStatus, msg::kObjectReplaced + where, error.httpStatus(), error.code());
  if (error.Transient())
    throw S3Error(S3Error::Kind::ConnectionCut,
                  msg::kReadGaveUp + where + " (" + std::to_string(retry_.attempts) + " attempts): " + error.what(),
                  error.httpStatus(), error.code());
  throw error;
}

void ObjectReader::Fetch(S3Client& client, std::uint64_t offset, std::span<std::uint8_t> into) {
  std::size_t got = 0;
  try {
    got = client.GetRange(object_.bucket, object_.key, offset, into, etag_);
  } catch (const S3Error& error) {
    Raise(error);
  }
  if (got != into.size())
    throw S3Error(S3Error::Kind::BadReply, msg::kShortRead + object_.ToString() + " at " + std::to_string(offset));
}

std::int64_t ObjectReader::ReadAt(void* buffer, std::int64_t count, std::int64_t offset) {
  const auto size = static_cast<std::int64_t>(size_);
  if (count <= 0 || offset < 0 || offset >= size) return 0;
  count = std::min(count, size - offset);
  auto* into = static_cast<std::uint8_t*>(buffer);
  // A read that goes on forward from the last one, at most a block further on, continues
  // its run: the codec reads a chunk's header and then its payload, or, walking the chunk
  // headers, skips the payloads. Small ranged GETs cost a round trip each, so a long run
  // streams instead.
  const bool follows = offset >= lastEnd_ && offset - lastEnd_ <= static_cast<std::int64_t>(policy_.blockBytes);
  if (!follows) runStart_ = offset;
  lastEnd_ = offset + count;
  if (follows && lastEnd_ - runStart_ >= kStreamAfter) return Stream(into, count, offset);
  if (CopyHeld(into, count, offset) || CopyPiece(into, count, offset)) return count;
  if (count >= kSmallestFetch) {
    Fetch(client_, static_cast<std::uint64_t>(offset), std::span(into, count));
    return count;
  }
  piece_.resize(static_cast<std::size_t>(std::min(kSmallestFetch, size - offset)));
  pieceOffset_ = -1;  // until the fetch has brought it whole
  Fetch(client_, static_cast<std::uint64_t>(offset), piece_);
  pieceOffset_ = offset;
  CopyPiece(into, count, offset);
  return count;
}

// From the piece of the last small read, when it holds all the bytes.
bool ObjectReader::CopyPiece(std::uint8_t* into, std::int64_t count, std::int64_t offset) const {
  if (pieceOffset_ < 0 || offset < pieceOffset_ ||
      offset + count > pieceOffset_ + static_cast<std::int64_t>(piece_.size()))
    return false;
  std::memcpy(into, piece_.data() + (offset - pieceOffset_), static_cast<std::size_t>(count));
  return true;
}

// From a block fetched already, when one holds all the bytes.
bool ObjectReader::CopyHeld(std::uint8_t* into, std::int64_t count, std::int64_t offset) {
  const auto blockBytes = static_cast<std::int64_t>(policy_.blockBytes);
  const std::int64_t number = offset / blockBytes;
  if ((offset + count - 1) / blockBytes != number) return false;
  std::lock_guard lock(mutex_);
  const auto found = blocks_.find(number);
  if (found == blocks_.end() || !found->second->done || found->second->error) return false;
  std::memcpy(into, found->second->bytes.data() + (offset - number * blockBytes), static_cast<std::size_t>(count));
  return true;
}

std::int64_t ObjectReader::Stream(std::uint8_t* into, std::int64_t count, std::int64_t offset) {
  const auto blockBytes = static_cast<std::int64_t>(policy_.blockBytes);
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t at = offset + done;
    const BlockPtr block = Slide(at / blockBytes);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return block->done; });
    if (block->error) std::rethrow_exception(block->error);
    const std::int64_t from = at - block->number * blockBytes;
    const std::int64_t n = std::min(count - done, static_cast<std::int64_t>(block->bytes.size()) - from);
    std::memcpy(into + done, block->bytes.data() + from, static_cast<std::size_t>(n));
    done += n;
  }
  return count;
}

// Keeps blocks first .. first + window - 1 held or on their way and lets go of the others;
// returns block `first`.
ObjectReader::BlockPtr ObjectReader::Slide(std::int64_t first) {
  const auto blockBytes = static_cast<std::int64_t>(policy_.blockBytes);
  const std::int64_t last = std::min<std::int64_t>(first + std::max(policy_.window, 1),
                                                   (static_cast<std::int64_t>(size_) + blockBytes - 1) / blockBytes);
  std::lock_guard lock(mutex_);
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    if (it->first >= first && it->first < last) {
      ++it;
      continue;
    }
    it->second->wanted = false;
    if (it->second->done) spare_.push_back(std::move(it->second->bytes));
    it = blocks_.erase(it);
  }
  std::erase_if(queue_, [](const BlockPtr& block) { return !block->wanted; });
  bool added = false;
  for (std::int64_t number = first; number < last; ++number) {
    if (blocks_.count(number)) continue;
    auto block = std::make_shared<Block>();
    block->number = number;
    blocks_.emplace(number, block);
    queue_.insert(queue_.begin(), block);
    added = true;
  }
  if (added) {
    while (static_cast<int>(workers_.size()) < std::max(policy_.threads, 1)) workers_.emplace_back([this] { Work(); });
    changed_.notify_all();
  }
  return blocks_.at(first);
}

void ObjectReader::Work() {
  S3Client client(endpoint_, retry_);
  const auto blockBytes = static_cast<std::int64_t>(policy_.blockBytes);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const BlockPtr block = queue_.back();
    queue_.pop_back();
    const std::int64_t offset = block->number * blockBytes;
    std::vector<std::uint8_t> bytes;
    if (!spare_.empty()) {
      bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    bytes.resize(static_cast<std::size_t>(std::min(blockBytes, static_cast<std::int64_t>(size_) - offset)));
    std::exception_ptr error;
    try {
      Fetch(client, static_cast<std::uint64_t>(offset), bytes);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (!block->wanted) {  // passed while it came
      spare_.push_back(std::move(bytes));
      continue;
    }
    block->bytes = std::move(bytes);
    block->error = error;
    block->done = true;
    changed_.notify_all();
  }
}

}  // namespace objectstore
