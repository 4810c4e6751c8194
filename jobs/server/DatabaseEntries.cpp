/*
 * Maps an index to block Index / kBlock and place Index % kBlock; for example, index 70 is place 6
 * of block 2.
 */
#include "jobs/server/DatabaseEntries.h"

namespace jobs {

TDatabaseProperties& TDatabaseEntries::operator[](std::size_t Index) {
  std::unique_ptr<TBlock>& block = FBlocks.at(Index / kBlock);
  if (!block) block = std::make_unique<TBlock>();
  return (*block)[Index % kBlock];
}

const TDatabaseProperties& TDatabaseEntries::operator[](std::size_t Index) const {
  // Places in blocks that were never made all read as this one shared empty entry.
  static const TDatabaseProperties kEmpty;
  const std::unique_ptr<TBlock>& block = FBlocks.at(Index / kBlock);
  return block ? (*block)[Index % kBlock] : kEmpty;
}

}  // namespace jobs
