// vdevice_bench [MiB]: moves MiB mebibytes (default 4096) through one device of
// libtapster.so, written by the server side in 1 MiB commands with every buffer in
// flight, into a callback that discards them; then copies the same amount with memcpy
// between two 1 MiB buffers. Prints both rates and their ratio.
#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vdevice/server/ServerDeviceSet.h"
#include "vdevice/tapster/Tapster.h"

namespace {

constexpr std::uint32_t kBlock = 1u << 20;
const char* kName = "{B3C1D2E4-0A5F-4E69-8D7B-1F2A3C4E5D60}";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::int32_t Discard(void*, void*, std::int32_t size) { return size; }
std::int32_t Ready(void*) { return 0; }

// Keeps every buffer busy: fills the next free one while the client serves the others.
bool ServeBackup(const std::vector<std::uint8_t>& source, std::uint64_t blocks) {
  std::unique_ptr<vdevice::ServerDeviceSet> set;
  if (vdevice::ServerDeviceSet::Open("", kName, {}, 10000, &set) != vdevice::kDeviceOk)
    return false;
  const std::uint32_t buffers = set->config().bufferCount;
  std::uint64_t submitted = 0, completed = 0;
  vdevice::DeviceCompletion completion;
  while (completed < blocks) {
    if (submitted < blocks && submitted - completed < buffers) {
      const auto buffer = static_cast<std::uint32_t>(submitted % buffers);
      std::memcpy(set->Buffer(buffer), source.data(), kBlock);
      if (set->Submit(vdevice::kCommandWrite, buffer, kBlock, nullptr) != vdevice::kDeviceOk)
        return false;
      ++submitted;
      continue;
    }
    if (set->WaitCompletion(&completion) != vdevice::kDeviceOk ||
        completion.completionCode != vdevice::kCompletionSuccess)
      return false;
    ++completed;
  }
  set->Close();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 4096;
  char folder[] = "/tmp/akvd-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  ::setenv("ARKWELL_RUNTIME_DIR", folder, 1);
  void* library = ::dlopen(TAPSTER_LIBRARY_PATH, RTLD_NOW);
  if (!library) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  auto command = reinterpret_cast<TTapsterCommandProc>(
      ::dlsym(library, vdevice::kTapsterCommandName));

  std::vector<std::uint8_t> source(kBlock), target(kBlock);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 13);

  bool served = false;
  const auto deviceStart = Clock::now();
  std::thread server([&] { served = ServeBackup(source, mib); });
  const std::int32_t result = command(nullptr, Discard, Ready, kName, 1);
  server.join();
  const double deviceSeconds = Seconds(deviceStart);
  if (result != 0 || !served) {
    std::fprintf(stderr, "device run failed: %d\n", result);
    return 1;
  }

  const auto copyStart = Clock::now();
  for (std::uint64_t i = 0; i < mib; ++i) {
    std::memcpy(target.data(), source.data(), kBlock);
    asm volatile("" : : "r"(target.data()) : "memory");  // keep every copy
  }
  const double copySeconds = Seconds(copyStart);

  const double bytes = static_cast<double>(mib) * kBlock;
  const double deviceRate = bytes / deviceSeconds, copyRate = bytes / copySeconds;
  std::printf("bytes moved:      %.0f\n", bytes);
  std::printf("virtual device:   %.1f MB/s\n", deviceRate / 1e6);
  std::printf("memcpy:           %.1f MB/s\n", copyRate / 1e6);
  std::printf("device / memcpy:  %.2f (goal: at least 0.25)\n", deviceRate / copyRate);
  ::dlclose(library);
  std::filesystem::remove_all(folder);
  return 0;
}
