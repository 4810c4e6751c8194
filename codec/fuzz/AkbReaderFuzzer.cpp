// Feeds arbitrary bytes to the reader: as a whole ".akb" file through TAKBFile, and as
// one chunk through DecompressBuffer. Any crash, hang, leak or sanitizer report is a
// fault; exceptions with the reader's messages are the expected outcome.
//
// Built with the fuzz build's bounds on a chunk's plain size and a PPM model's pool
// (codec/DecodeBounds.h), which keep each input to microseconds; the file's bytes are
// read where libFuzzer holds them, and the model's pool is kept between inputs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/AKBFile.h"
#include "codec/BlockSource.h"
#include "codec/ChunkContainer.h"
#include "codec/PpmModel.h"

namespace {

// The input as the file's bytes, read in place.
class TMemorySource final : public codec::TBlockSource {
 public:
  TMemorySource(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(static_cast<std::int64_t>(Size)) {}
  std::int64_t Size() override { return FSize; }
  std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    if (Offset < 0 || Offset >= FSize || Count <= 0) return 0;
    const std::int64_t n = std::min(Count, FSize - Offset);
    std::memcpy(Buffer, FData + Offset, static_cast<std::size_t>(n));
    return n;
  }
  bool ReadsAnywhereCheaply() const override { return true; }

 private:
  const std::uint8_t* FData;
  std::int64_t FSize;
};

void ReadAsFile(const std::uint8_t* data, std::size_t size, bool wholeData) {
  static std::vector<std::uint8_t> buffer(65536);
  try {
    // No password: encrypted headers stop at once instead of the 256 ms password test.
    codec::TAKBFile file(std::make_unique<TMemorySource>(data, size), "fuzz.akb", 0, "");
    if (wholeData) file.RequireWholeData();
    while (file.Read(buffer.data(), static_cast<std::int64_t>(buffer.size())) > 0) {
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs run one after another on this thread, so one pool serves them all. Never
  // destroyed: the thread's kept pool goes with the thread's own objects at exit.
  [[maybe_unused]] static const auto* const keepPool = new codec::TPpmPoolCache;
  static std::vector<std::uint8_t> out;
  if (size == 0) return 0;
  if (data[0] & 1) {
    ReadAsFile(data + 1, size - 1, (data[0] & 2) != 0);
  } else {
    const std::string password = (data[0] & 2) ? "fuzz" : "";
    codec::DecompressBuffer(data + 1, static_cast<std::int64_t>(size - 1), out, password, (data[0] >> 2) & 1);
  }
  return 0;
}
