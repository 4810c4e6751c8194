// Feeds arbitrary bytes to the reader: as a whole ".akb" file through TAKBFile, and as
// one chunk through DecompressBuffer. Any crash, hang, leak or sanitizer report is a
// fault; exceptions with the reader's messages are the expected outcome.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/AKBFile.h"
#include "codec/ChunkContainer.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = "/tmp/akb_fuzz_" + std::to_string(::getpid()) + ".akb";
  return path;
}

void ReadAsFile(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(ScratchFile().c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    // No password: encrypted headers stop at once instead of the 256 ms password test.
    codec::TAKBFile file(ScratchFile(), codec::kOpenReadShared, 0, 0, "");
    std::vector<std::uint8_t> buffer(65536);
    while (file.Read(buffer.data(), static_cast<std::int64_t>(buffer.size())) > 0) {
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    ReadAsFile(data + 1, size - 1);
  } else {
    std::vector<std::uint8_t> out;
    const std::string password = (data[0] & 2) ? "fuzz" : "";
    codec::DecompressBuffer(data + 1, static_cast<std::int64_t>(size - 1), out, password, (data[0] >> 2) & 1);
  }
  return 0;
}
