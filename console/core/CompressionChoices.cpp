/*
 * Maps between the job's compression levels, the positions of the console's lists and their
 * display names, using one fixed table. The table is built once, on first use. Level 9, for
 * example, sits at position 3.
 */
#include "console/core/CompressionChoices.h"

#include "console/core/Messages.h"

namespace console {

const std::vector<TCompressionChoice>& CompressionChoices() {
  static const std::vector<TCompressionChoice> choices = {
      {0, msg::kLevelFastest}, {1, msg::kLevelNormal},     {2, msg::kLevelMaximal},
      {9, msg::kLevelZstdFast}, {10, msg::kLevelZstdNormal}, {11, msg::kLevelZstdHigh},
  };
  return choices;
}

int CompressionChoiceIndex(int Level) {
  const auto& choices = CompressionChoices();
  for (std::size_t i = 0; i < choices.size(); ++i)
    if (choices[i].Level == Level) return static_cast<int>(i);
  return -1;
}

int CompressionChoiceLevel(int Index) {
  const auto& choices = CompressionChoices();
  // Position 6 or -1 falls outside the six entries and gives level 0.
  if (Index < 0 || Index >= static_cast<int>(choices.size())) return 0;
  return choices[static_cast<std::size_t>(Index)].Level;
}

std::string CompressionLevelName(int Level) {
  const int index = CompressionChoiceIndex(Level);
  // An unknown level, such as 5, has no position and gives an empty name.
  return index < 0 ? std::string() : std::string(CompressionChoices()[static_cast<std::size_t>(index)].Name);
}

}  // namespace console
