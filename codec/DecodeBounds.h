#pragma once
// What one chunk may make a reader decode and allocate beyond the format's own limits.
// Other builds add no bound: a block's plain bytes are limited by its mode's block size
// and a PPM model's pool by its parameter word (up to 256 MB). The fuzz build
// (FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION, set with -DARKWELL_FUZZ=ON) bounds both far
// lower, so that a garbage chunk, which decodes until it fills its size, costs what its
// bytes cost and the fuzzer tries thousands of inputs a second. The seed files fit.
#include <cstdint>
#include <limits>

namespace codec {

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr std::int32_t kMostChunkPlainBytes = 16384;
inline constexpr int kMostPpmModelMB = 1;
#else
inline constexpr std::int32_t kMostChunkPlainBytes = std::numeric_limits<std::int32_t>::max();
inline constexpr int kMostPpmModelMB = 256;
#endif

}  // namespace codec
