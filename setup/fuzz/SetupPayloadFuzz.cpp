// Any file, read as the setup program reads its own for the files it carries. The first
// byte chooses whether the bytes are the whole file, or the entries only with a trailer
// added that points at them (so the entries are reached without guessing a trailer).
// std::runtime_error is the only way out, and every file taken has a plain name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "setup/SetupArchive.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = "/tmp/setup_payload_fuzz_" + std::to_string(::getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) bytes += std::string(8, '\0') + "AKSETUP2";  // entries from offset 0
  {
    std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  try {
    for (const setup::TPackedFile& file : setup::ReadPackedFiles(ScratchFile()))
      if (file.Name.empty() || file.Name.find('/') != std::string::npos || file.Name == "." || file.Name == "..")
        __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
