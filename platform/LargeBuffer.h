#pragma once
// Large working buffers that a coder reaches all over (a model pool of tens of
// megabytes): held in the system's large pages where it gives them, so that fewer
// address translations miss. Contents start undefined. Safe on any thread.
#include <cstddef>
#include <memory>
#include <new>

namespace platform {

struct TLargeBufferFree {
  void operator()(std::byte* Buffer) const;
};
using TLargeBuffer = std::unique_ptr<std::byte[], TLargeBufferFree>;

// At least Size bytes. Throws std::bad_alloc when the memory cannot be had.
TLargeBuffer AllocateLargeBuffer(std::size_t Size);

// For vectors of a megabyte or more that are filled whole (chunk buffers): those come in
// large pages, since first touching small fresh pages costs more than the work on them
// on some machines; smaller ones come from the heap. Any instance frees what any took.
template <class T>
struct TLargePageAllocator {
  using value_type = T;
  static constexpr std::size_t kFrom = std::size_t{1} << 20;

  TLargePageAllocator() = default;
  template <class U>
  TLargePageAllocator(const TLargePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t Count) {
    if (Count * sizeof(T) < kFrom) return std::allocator<T>().allocate(Count);
    return reinterpret_cast<T*>(AllocateLargeBuffer(Count * sizeof(T)).release());
  }
  void deallocate(T* Memory, std::size_t Count) noexcept {
    if (Count * sizeof(T) < kFrom) return std::allocator<T>().deallocate(Memory, Count);
    TLargeBufferFree()(reinterpret_cast<std::byte*>(Memory));
  }
  template <class U>
  bool operator==(const TLargePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform
