#pragma once
// The PPM block coder (PPMd variant G): an order-N context model with information
// inheritance, secondary escape estimation and a carry-less range coder over a fixed
// memory pool that restarts when it runs full. Pool references are 32-bit offsets, so
// the model behaves the same in every build. Each call owns its model: no state is
// shared between calls or threads.
#include <cstdint>
#include <memory>

namespace codec {

// Parameter word of a block: hex 6000 | (MemoryMB - 1) << 4 | (MaxOrder - 1).
std::uint32_t PpmParameterWord(int MaxOrder, int MemoryMB);

// Writes the parameter word and the coded block to Dest. Returns the bytes written, or
// -1 when Capacity would be exceeded (nothing beyond Capacity is written).
// REQUIRES: 2 <= MaxOrder <= 16 (order 1 codes nothing: -1), 1 <= MemoryMB <= 256.
// Throws std::bad_alloc when the pool cannot be had.
std::int64_t PpmEncodeBlock(const std::uint8_t* Source, std::int64_t SourceLength, std::uint8_t* Dest,
                            std::int64_t Capacity, int MaxOrder, int MemoryMB);

// Decodes one block. Returns the plain bytes written; 0 for a parameter word of another
// variant; -1 when the block would exceed Capacity or the coded data are impossible.
std::int64_t PpmDecodeBlock(const std::uint8_t* Source, std::int64_t SourceLength, std::uint8_t* Dest,
                            std::int64_t Capacity);

// While one lives on a thread, the blocks coded on that thread keep their pool for the
// next block (the largest one so far) instead of giving it back; the destructor frees it.
// REQUIRES: at most one per thread at a time, destroyed on the thread that made it.
class TPpmPoolCache {
 public:
  TPpmPoolCache();
  ~TPpmPoolCache();
  TPpmPoolCache(const TPpmPoolCache&) = delete;
  TPpmPoolCache& operator=(const TPpmPoolCache&) = delete;
};

// One block's model, pool and range coder. Exposed for tests of restart behaviour.
class TPpmModel {
 public:
  TPpmModel(int MaxOrder, int MemoryMB);
  ~TPpmModel();
  TPpmModel(const TPpmModel&) = delete;
  TPpmModel& operator=(const TPpmModel&) = delete;

  std::int64_t Encode(const std::uint8_t* Source, std::int64_t SourceLength, std::uint8_t* Dest,
                      std::int64_t Capacity);
  std::int64_t Decode(const std::uint8_t* Source, std::int64_t SourceLength, std::uint8_t* Dest,
                      std::int64_t Capacity);
  // Times the pool ran full and the model started afresh.
  int Restarts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace codec
