#pragma once
// The database entries of one server: kCount places whose addresses never change (the
// tree's database nodes hold them), kept in blocks made when a place of the block is first
// written. A server that never connected holds none; one with a few databases holds one
// block. Reading a place of a block never made gives an empty entry.
//
// Threads: as the server's other data (its DataLock()).
#include <array>
#include <cstddef>
#include <memory>

#include "jobs/server/ServerProperties.h"

namespace jobs {

class TDatabaseEntries {
 public:
  static constexpr std::size_t kCount = 2048;
  static constexpr std::size_t kBlock = 32;

  static constexpr std::size_t size() { return kCount; }
  // REQUIRES: Index < kCount. Makes the block of Index when it does not exist yet.
  TDatabaseProperties& operator[](std::size_t Index);
  // REQUIRES: Index < kCount.
  const TDatabaseProperties& operator[](std::size_t Index) const;

 private:
  using TBlock = std::array<TDatabaseProperties, kBlock>;
  std::array<std::unique_ptr<TBlock>, kCount / kBlock> FBlocks;
};

}  // namespace jobs
