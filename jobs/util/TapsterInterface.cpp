#include "jobs/util/TapsterInterface.h"

#include <memory>

#include "jobs/util/SystemHelpers.h"

namespace jobs {

namespace {

constexpr std::int32_t kRefused = -1;

// Counts what a data callback moved into the job's progress.
std::int32_t Counted(TTapsterInterface& context, std::int32_t moved) {
  if (moved > 0 && context.FJob) context.FJob->RunProperties().Processed += moved;
  return moved;
}

// The backup file is written to the disk as it grows, once per step of data taken, so
// that the flush at the end waits for the last piece instead of the whole file.
constexpr std::int64_t kWritebackStep = 32 << 20;

void StartWritebackEveryStep(TTapsterInterface& context, std::int32_t moved) {
  if (!context.FBackupFileContent) return;
  context.FSinceWriteback += moved;
  if (context.FSinceWriteback < kWritebackStep) return;
  context.FSinceWriteback = 0;
  context.FBackupFileContent->StartWriteback();
}

// A reader that follows the file may read what its writes handed to the file so far; after
// the flush nothing follows, so the reader need not wait for the disk's flush to end.
void TellFollower(TTapsterInterface& context, bool Last) {
  if (!context.FWrittenExtent) return;
  context.FWrittenExtent->Advance(context.FBackupFile->StoredLength());
  if (Last) context.FWrittenExtent->Finish();
}

}  // namespace

std::int32_t TTapsterInterface::RunDevice(const TTapsterEntryPoints& Library, TDeviceDataProc Data,
                                          const std::string& DeviceSetName) {
  {
    std::lock_guard<std::mutex> lock(FDeviceLock);
    FAbortProc = Library.Abort;
    FDeviceSetName = DeviceSetName;
    FDeviceSetExists = false;
  }
  const std::int32_t result = Library.Command(this, Data, DeviceReadyCallback, DeviceSetName.c_str(), 1);
  std::lock_guard<std::mutex> lock(FDeviceLock);
  FAbortProc = nullptr;
  FDeviceSetName.clear();
  FDeviceSetExists = false;
  return result;
}

// The set can be abandoned only once it exists: Abort and DeviceSetReady meet under the
// lock, so whichever comes second tells the library.
void TTapsterInterface::Abort() {
  std::lock_guard<std::mutex> lock(FDeviceLock);
  FAborted = true;
  if (FDeviceSetExists && FAbortProc) FAbortProc(FDeviceSetName.c_str());
  if (FFollower) FFollower->Abort();
}

bool TTapsterInterface::Stop() {
  std::lock_guard<std::mutex> lock(FDeviceLock);
  if (FDataComplete) return false;
  if (!FAborted) FStopTime = Now();
  FAborted = true;
  if (FDeviceSetExists && FAbortProc) FAbortProc(FDeviceSetName.c_str());
  if (FFollower) FFollower->Abort();
  return true;
}

bool TTapsterInterface::CompleteData() {
  std::lock_guard<std::mutex> lock(FDeviceLock);
  if (FAborted) return false;
  FDataComplete = true;
  return true;
}

void TTapsterInterface::AllowStop() {
  std::lock_guard<std::mutex> lock(FDeviceLock);
  FDataComplete = false;
}

double TTapsterInterface::StopTime() const {
  std::lock_guard<std::mutex> lock(FDeviceLock);
  return FStopTime;
}

void TTapsterInterface::SetFollower(TTapsterInterface* Follower) {
  std::lock_guard<std::mutex> lock(FDeviceLock);
  FFollower = Follower;
}

void TTapsterInterface::DeviceSetReady() {
  std::lock_guard<std::mutex> lock(FDeviceLock);
  FDeviceSetExists = true;
  if (FAborted && FAbortProc) FAbortProc(FDeviceSetName.c_str());
}

bool TTapsterInterface::ReadBackupHeader(const std::string& FileName, int& Code, std::string& Message,
                                         const std::string& Password, TBackupHeader& Header) {
  int keyType = -1;
  const std::unique_ptr<codec::TAKBFile> file = codec::OpenProbedAkbFile(FileName, Password, Code, Message, keyType);
  if (!file) return false;
  FBackupFile = file.get();
  const struct ClearField {
    TTapsterInterface& owner;
    ~ClearField() { owner.FBackupFile = nullptr; }
  } clear{*this};
  Header = ReadOpenBackupHeader(*file, keyType);
  return true;
}

TBackupHeader ReadOpenBackupHeader(codec::TAKBFile& File, int KeyType) {
  File.RequireWholeData();
  TBackupHeader header;
  header.Stream = codec::ReadBackupStreamHeader(File);
  header.Description = ParseBackupDescription(File.Description());
  header.Encryption = KeyType;
  return header;
}

std::int32_t DeviceReadyCallback(void* Interface) {
  auto& context = *static_cast<TTapsterInterface*>(Interface);
  context.DeviceSetReady();
  if (context.FSQLThread) context.FSQLThread->Resume();
  return 0;
}

std::int32_t DeviceWriteCallback(void* Interface, void* Buffer, std::int32_t Size) {
  auto& context = *static_cast<TTapsterInterface*>(Interface);
  if (context.FAborted || !context.FBackupFile) return kRefused;
  try {
    if (Size == 0) {
      context.FBackupFile->Flush();
      TellFollower(context, true);
      if (context.FBackupFileContent) context.FBackupFileContent->Sync();
      return context.CompleteData() ? 0 : kRefused;
    }
    const auto moved = static_cast<std::int32_t>(context.FBackupFile->Write(Buffer, Size));
    TellFollower(context, false);
    StartWritebackEveryStep(context, moved);
    return Counted(context, moved);
  } catch (const std::exception& error) {  // nothing may be thrown through the library's frames
    context.FDataError = error.what();
    return kRefused;
  } catch (...) {
    return kRefused;
  }
}

std::int32_t DeviceReadCallback(void* Interface, void* Buffer, std::int32_t Size) {
  auto& context = *static_cast<TTapsterInterface*>(Interface);
  if (context.FAborted || !context.FBackupFile) return kRefused;
  try {
    const auto moved = static_cast<std::int32_t>(context.FBackupFile->Read(Buffer, Size));
    if (moved < Size && !context.CompleteData()) return kRefused;
    return Counted(context, moved);
  } catch (const std::exception& error) {  // nothing may be thrown through the library's frames
    context.FDataError = error.what();
    return kRefused;
  } catch (...) {
    return kRefused;
  }
}

}  // namespace jobs
