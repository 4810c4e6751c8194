#pragma once
// The compression choices the console offers, in the order its lists show them, each with
// the job's `CompressionLevel` it stands for (the file's mode is that level + 1). The
// first three are the original choices; the zstd levels follow, named by what a DBA
// trades: speed against size. Pure functions, any thread.
#include <string>
#include <string_view>
#include <vector>

namespace console {

struct TCompressionChoice {
  int Level;
  std::string_view Name;
};

const std::vector<TCompressionChoice>& CompressionChoices();

// The list position of Level; -1 for a level no list offers.
int CompressionChoiceIndex(int Level);
// The level at a list position; a position outside the list (none chosen) gives level 0,
// the default of a new job.
int CompressionChoiceLevel(int Index);
// The name of Level as the lists show it; empty for a level no list offers.
std::string CompressionLevelName(int Level);

}  // namespace console
