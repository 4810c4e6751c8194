#include "platform/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace platform {
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void TLargeBufferFree::operator()(std::byte* Buffer) const { std::free(Buffer); }

TLargeBuffer AllocateLargeBuffer(std::size_t Size) {
  const std::size_t rounded = (Size + kLargePage - 1) / kLargePage * kLargePage;
  void* memory = std::aligned_alloc(kLargePage, rounded == 0 ? kLargePage : rounded);
  if (memory == nullptr) throw std::bad_alloc();
  // only a hint: without large pages the buffer works the same, in small ones
  ::madvise(memory, rounded, MADV_HUGEPAGE);
  return TLargeBuffer(static_cast<std::byte*>(memory));
}

}  // namespace platform
