/*
 * Measures two machine limits: how long a folder's disk takes to write, flush and read back a file
 * of noise that does not compress, opened with O_DIRECT where the file system takes it, and how
 * long the chunk coder takes to code and decode given files block by block in a mode. Both return
 * their times in seconds, summed over the work.
 */
#include "bench/production/MachineLimits.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>

#include "codec/ChunkContainer.h"

namespace bench {
namespace {

// 4 MiB, a multiple of the 4096-byte alignment, so every direct write and read of the whole block
// stays aligned.
constexpr std::size_t kDiskBlock = 4 << 20;

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point Start) { return std::chrono::duration<double>(TClock::now() - Start).count(); }

[[noreturn]] void Fail(const std::string& What, const std::string& File) {
  throw std::runtime_error(What + " " + File + ": " + std::strerror(errno));
}

struct TFreeAligned {
  void operator()(void* Block) const { std::free(Block); }
};

// One block of bytes that do not compress, aligned for direct I/O.
std::unique_ptr<std::uint8_t, TFreeAligned> NoiseBlock() {
  void* block = nullptr;
  if (::posix_memalign(&block, 4096, kDiskBlock) != 0) throw std::runtime_error("no memory for the disk's block");
  // A fixed seed gives the same noise on every run.
  std::mt19937_64 noise(61);
  auto* words = static_cast<std::uint64_t*>(block);
  for (std::size_t i = 0; i < kDiskBlock / sizeof(std::uint64_t); ++i) words[i] = noise();
  return std::unique_ptr<std::uint8_t, TFreeAligned>(static_cast<std::uint8_t*>(block));
}

// Direct where the file system takes it; a file system in memory refuses O_DIRECT.
int OpenMaybeDirect(const std::string& File, int Flags, bool& Direct) {
  int fd = ::open(File.c_str(), Flags | O_DIRECT | O_CLOEXEC, 0600);
  Direct = fd >= 0;
  // Only EINVAL leads to a second try without O_DIRECT, and Direct is then false; any other error
  // throws.
  if (fd < 0 && errno == EINVAL) fd = ::open(File.c_str(), Flags | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot open", File);
  return fd;
}

}  // namespace

TDiskTimes MeasureDisk(const std::string& Folder, std::uint64_t Bytes) {
  const std::string file = Folder + "/limit-measure.bin";
  const auto block = NoiseBlock();
  // Rounds up to whole blocks: 10 MiB asked gives 3 blocks, so 12 MiB are written.
  const std::uint64_t blocks = (Bytes + kDiskBlock - 1) / kDiskBlock;
  TDiskTimes times;
  const auto writeStart = TClock::now();
  int fd = OpenMaybeDirect(file, O_WRONLY | O_CREAT | O_TRUNC, times.Direct);
  for (std::uint64_t i = 0; i < blocks; ++i) {
    if (::write(fd, block.get(), kDiskBlock) != static_cast<ssize_t>(kDiskBlock)) {
      ::close(fd);
      Fail("cannot write", file);
    }
  }
  // The flush is inside the timed span, so the write time includes reaching the disk when the file
  // is not direct.
  if (::fdatasync(fd) != 0) {
    ::close(fd);
    Fail("cannot flush", file);
  }
  ::close(fd);
  times.Write = Since(writeStart);
  bool direct = false;
  const auto readStart = TClock::now();
  fd = OpenMaybeDirect(file, O_RDONLY, direct);
  // Reads whole blocks into the noise buffer until end of file; a short read just goes on.
  for (ssize_t got; (got = ::read(fd, block.get(), kDiskBlock)) != 0;) {
    if (got < 0) {
      ::close(fd);
      Fail("cannot read", file);
    }
  }
  ::close(fd);
  times.Read = Since(readStart);
  ::unlink(file.c_str());
  return times;
}

TCoderTimes MeasureCoder(const std::vector<std::string>& Files, int Mode) {
  const auto blockSize = static_cast<std::size_t>(codec::BlockSizeForMode(Mode));
  std::vector<std::uint8_t> block(blockSize), chunk, plain;
  TCoderTimes times;
  for (const std::string& name : Files) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) Fail("cannot open", name);
    for (std::size_t got; (got = std::fread(block.data(), 1, blockSize, file)) > 0;) {
      const auto codeStart = TClock::now();
      // Only the coding call is timed here; the decode is timed apart and is skipped when coding
      // failed, which then throws below.
      const bool coded = codec::CompressBuffer(block.data(), static_cast<std::int32_t>(got), chunk, "", 0, Mode, true);
      times.Code += Since(codeStart);
      const auto decodeStart = TClock::now();
      const bool decoded =
          coded && codec::DecompressBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()), plain, "", 0);
      times.Decode += Since(decodeStart);
      // A decode that succeeds but yields a different length also counts as a failure.
      if (!decoded || plain.size() != got) {
        std::fclose(file);
        throw std::runtime_error("a chunk of " + name + " did not code and decode");
      }
    }
    std::fclose(file);
  }
  return times;
}

}  // namespace bench
