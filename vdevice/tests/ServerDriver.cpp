/*
 * Plays the server side of a device set from a script. ParseSteps turns words like "w:65536" into
 * steps; ServerDriver::Run then opens the set and runs every step in order, appending one
 * StepResult per step. Writes send PatternByte data so the client side can check what arrived, and
 * reads keep only the bytes actually delivered. An idle step stays silent until its time is up or
 * Release is called from another thread, then writes one byte. Results are read only after Run or
 * Join returns, and no step runs when the open fails.
 */
#include "vdevice/tests/ServerDriver.h"

#include <chrono>
#include <sstream>

namespace vdevice::testing {

std::uint8_t PatternByte(std::size_t i, std::uint8_t seed) {
  // The cast keeps the value modulo 256. For i=300 and seed=7 this gives 2100+217+1=2318, which
  // becomes 14. The i>>8 term shifts the pattern every 256 bytes, so data moved by 256 bytes does
  // not match.
  return static_cast<std::uint8_t>(i * 7 + seed * 31 + (i >> 8));
}

bool ParseSteps(const std::string& text, std::vector<Step>* steps) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const auto colon = word.find(':');
    const std::string verb = word.substr(0, colon);
    std::uint32_t value = 0;
    // A word without a colon gets the value 0, so a bare "idle" waits for no time at all.
    if (colon != std::string::npos) value = static_cast<std::uint32_t>(std::stoul(word.substr(colon + 1)));
    if (verb == "w") steps->push_back({StepKind::kWrite, value});
    else if (verb == "r") steps->push_back({StepKind::kRead, value});
    else if (verb == "c") steps->push_back({StepKind::kCommand, value});
    else if (verb == "close") steps->push_back({StepKind::kClose, 0});
    else if (verb == "abort") steps->push_back({StepKind::kAbort, 0});
    else if (verb == "idle") steps->push_back({StepKind::kIdle, value});
    else return false;
  }
  return true;
}

ServerDriver::ServerDriver(std::string instance, std::string name, std::vector<Step> steps,
                           std::uint8_t seed, int openTimeoutMs, ServerDeviceConfig config)
    : instance_(std::move(instance)),
      name_(std::move(name)),
      steps_(std::move(steps)),
      seed_(seed),
      openTimeoutMs_(openTimeoutMs),
      config_(config) {}

void ServerDriver::Run() {
  std::unique_ptr<ServerDeviceSet> set;
  openResult_ = ServerDeviceSet::Open(instance_, name_, config_, openTimeoutMs_, &set);
  if (openResult_ != kDeviceOk) return;
  opened_ = true;
  // Steps after a close or abort still run, and each records what the set answered.
  for (const Step& step : steps_) results_.push_back(RunStep(*set, step));
}

StepResult ServerDriver::RunStep(ServerDeviceSet& set, const Step& step) {
  StepResult out;
  switch (step.kind) {
    case StepKind::kWrite: {
      std::vector<std::uint8_t> data(step.value);
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = PatternByte(i, seed_);
      out.result = set.Write(data.data(), step.value, &out.completion);
      break;
    }
    case StepKind::kRead:
      out.data.resize(step.value);
      out.result = set.Read(out.data.data(), step.value, &out.completion);
      // The buffer is cut to bytesTransferred so that a short read keeps only the delivered bytes.
      out.data.resize(out.completion.bytesTransferred);
      break;
    case StepKind::kCommand:
      out.result = set.Execute(step.value, 0, 0, &out.completion);
      break;
    case StepKind::kClose:
      set.Close();
      break;
    case StepKind::kAbort:
      set.Abort();
      break;
    case StepKind::kIdle: {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.value);
      // released_ is atomic because Release is called from another thread. The loop polls it every
      // 2 ms.
      while (!released_ && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::uint8_t byte = 0;
      // The single byte written after the quiet spell shows whether the set survived it. For
      // example, it gets kDeviceAbort when the client has abandoned the set.
      out.result = set.Write(&byte, 1, &out.completion);
      break;
    }
  }
  return out;
}

}  // namespace vdevice::testing
