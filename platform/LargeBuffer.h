#pragma once
// Large working buffers that a coder reaches all over (a model pool of tens of
// megabytes): held in the system's large pages where it gives them, so that fewer
// address translations miss. Contents start undefined. Safe on any thread.
#include <cstddef>
#include <memory>

namespace platform {

struct TLargeBufferFree {
  void operator()(std::byte* Buffer) const;
};
using TLargeBuffer = std::unique_ptr<std::byte[], TLargeBufferFree>;

// At least Size bytes. Throws std::bad_alloc when the memory cannot be had.
TLargeBuffer AllocateLargeBuffer(std::size_t Size);

}  // namespace platform
