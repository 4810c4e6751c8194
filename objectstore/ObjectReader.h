#pragma once
// ObjectReader: one object of a store read by offset, as the codec reads a backup file
// (codec::TBlockSource). The object's size and ETag are taken once, with a HEAD when the
// reader is made; every GET after it names that ETag (If-Match), so an object replaced
// while it is read fails the read instead of mixing two files.
//
// Reads that go on forward from the one before (at most a block further on) stream: once
// such a run spans 1 MiB, the reader keeps the blocks that follow on their way, several
// GETs at once on threads of its own (one S3Client each), and holds at most `window` blocks
// beside those in flight. Any other read is one ranged GET of the bytes asked for, on the
// caller's thread (or a copy from a block held). So the walk over the chunk headers that
// makes sure a backup file is whole costs one pass over the object at streaming speed,
// not one round trip per chunk.
//
// A cut connection or a store that stops answering is tried again under the client's
// RetryPolicy; after that the read throws S3Error naming the object and the cause.
//
// REQUIRES: one thread at a time calls the reader; its threads end with it.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/BlockSource.h"
#include "objectstore/S3Client.h"
#include "objectstore/S3Url.h"

namespace objectstore {

struct ReadAheadPolicy {
  std::size_t blockBytes = 8u << 20;  // one GET of a stream
  int threads = 4;                    // GETs in flight at once
  int window = 4;                     // blocks held from the reader's on, fetched or on their way
};

class ObjectReader final : public codec::TBlockSource {
 public:
  // Throws S3Error when the object cannot be read: NoSuchKey, NoSuchBucket, AccessDenied
  // (with the store's Code), NotAnswering, BadReply when the store gives it no ETag.
  ObjectReader(const S3Endpoint& endpoint, const S3Url& object, ReadAheadPolicy policy = {}, RetryPolicy retry = {});
  ~ObjectReader() override;
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
  // Throws S3Error: the object replaced (HTTP 412), the connection lost for good, a short reply.
  std::int64_t ReadAt(void* buffer, std::int64_t count, std::int64_t offset) override;

  const std::string& etag() const { return etag_; }

 private:
  struct Block;
  using BlockPtr = std::shared_ptr<Block>;

  void Fetch(S3Client& client, std::uint64_t offset, std::span<std::uint8_t> into);
  [[noreturn]] void Raise(const S3Error& error) const;
  std::int64_t Stream(std::uint8_t* into, std::int64_t count, std::int64_t offset);
  bool CopyHeld(std::uint8_t* into, std::int64_t count, std::int64_t offset);
  bool CopyPiece(std::uint8_t* into, std::int64_t count, std::int64_t offset) const;
  BlockPtr Slide(std::int64_t first);
  void Work();

  const S3Endpoint endpoint_;
  const S3Url object_;
  ReadAheadPolicy policy_;
  const RetryPolicy retry_;
  S3Client client_;  // the caller's
  std::uint64_t size_ = 0;
  std::string etag_;
  std::int64_t lastEnd_ = -1;   // where the last read ended
  std::int64_t runStart_ = 0;   // where the run of forward reads up to there began
  std::vector<std::uint8_t> piece_;  // the caller's last small read fetched this from pieceOffset_
  std::int64_t pieceOffset_ = -1;    // -1: no piece held

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::map<std::int64_t, BlockPtr> blocks_;  // by block number: held or on their way
  std::vector<BlockPtr> queue_;              // to be fetched, first at the back
  // Buffers of blocks let go, used again: memory stays at window + threads blocks however
  // the allocator treats buffers freed on other threads.
  std::vector<std::vector<std::uint8_t>> spare_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // started with the first stream
};

}  // namespace objectstore
