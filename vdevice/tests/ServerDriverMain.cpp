// vdevice_server_driver INSTANCE NAME "STEPS" [SEED]: the server side in a process of
// its own. Prints "open RESULT", then "RESULT CODE BYTES" per step (hexadecimal result).
#include <cstdio>
#include <string>

#include "vdevice/tests/ServerDriver.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s INSTANCE NAME STEPS [SEED]\n", argv[0]);
    return 64;
  }
  std::vector<vdevice::testing::Step> steps;
  if (!vdevice::testing::ParseSteps(argv[3], &steps)) return 64;
  const auto seed = static_cast<std::uint8_t>(argc > 4 ? std::stoul(argv[4]) : 0);
  vdevice::testing::ServerDriver driver(argv[1], argv[2], steps, seed);
  driver.Run();
  std::printf("open %x\n", driver.openResult());
  for (const auto& step : driver.results())
    std::printf("%x %u %u\n", step.result, step.completion.completionCode,
                step.completion.bytesTransferred);
  return driver.openResult() == vdevice::kDeviceOk ? 0 : 2;
}
