#pragma once
// A backup stream in memory for the device callback tests: keeps what is written, hands
// out what it holds, and can be told to fail the next call.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "jobs/TapsterInterface.h"

class MemoryBackupStream : public jobs::TBackupStream {
 public:
  std::int32_t Write(const void* Buffer, std::int32_t Count) override {
    ++calls;
    if (failNext) throw std::runtime_error("Cannot write to file ");
    const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
    data.insert(data.end(), bytes, bytes + std::max(Count, 0));
    return Count;
  }
  std::int32_t Read(void* Buffer, std::int32_t Count) override {
    ++calls;
    if (failNext) throw std::runtime_error("Decompression error.");
    const size_t n = std::min(static_cast<size_t>(std::max(Count, 0)), data.size() - readPosition);
    if (n) std::memcpy(Buffer, data.data() + readPosition, n);
    readPosition += n;
    return static_cast<std::int32_t>(n);
  }

  std::vector<std::uint8_t> data;
  size_t readPosition = 0;
  bool failNext = false;
  int calls = 0;
};
