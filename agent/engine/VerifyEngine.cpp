/*
 * Feeds an .akb file to SQL Server through a virtual device and turns what the server says into
 * report lines or reply tables. A device pass builds a TDeviceStep with a fresh GUID device name
 * and a statement, points a TTapsterInterface's FBackupFile at the reader that the device callback
 * reads from, runs the step and clears the pointer again. TFollowingVerification runs the same
 * VERIFYONLY step on its own thread and interface, reading a second reader that advances only as
 * the shared written extent grows. The file-list and header readers serve agent verbs and report
 * through Code and Message.
 */
#include "agent/engine/VerifyEngine.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "agent/store/BackupReading.h"
#include "agent/reply/DataStorageXml.h"
#include "agent/engine/EngineRun.h"
#include "agent/engine/EngineStatements.h"
#include "agent/Messages.h"
#include "agent/reply/TableReply.h"
#include "jobs/model/BackupTypes.h"
#include "jobs/util/SystemHelpers.h"

namespace agent {

namespace {

constexpr const char* kFileListColumns = "LogicalName, PhysicalName, Type, FileGroupName, Size";
constexpr int kFailed = -1;

// Clears the interface's file field on every way out.
struct TFileField {
  jobs::TTapsterInterface& Interface;
  // Clearing the pointer in the destructor keeps the interface from pointing at a freed file,
  // whether the function returns or throws.
  ~TFileField() { Interface.FBackupFile = nullptr; }
};

// The lines of the verification of FileName whose step gave Result; true when it found the
// backup sound.
bool AddVerificationLines(const TDeviceStepResult& Result, const std::string& FileName, std::string& Item) {
  Item += msg::kValidatingFiles + std::string(kLineBreak) + FileName + kLineBreak;
  // A failed statement shows its error instead of the server's messages; a statement that ran but
  // did not succeed also gets the device's error text, or the text for DeviceResult when none was
  // given.
  Item += (Result.StatementFailed ? Result.ErrorText : Result.Messages) + kLineBreak;
  if (!Result.StatementFailed && !Result.Succeeded())
    Item += (Result.ErrorText.empty() ? jobs::VirtualDeviceErrorText(Result.DeviceResult) : Result.ErrorText) + kLineBreak;
  if (!Result.Succeeded() && !Result.DataError.empty()) Item += Result.DataError + kLineBreak;
  return Result.Succeeded();
}

TDeviceStep VerificationStep() {
  TDeviceStep step;
  // A new GUID per step, so each step names its own device.
  step.DeviceName = jobs::CreateGUIDString();
  step.Statement = BuildVerifyStatement(step.DeviceName);
  step.Data = jobs::DeviceReadCallback;
  return step;
}

constexpr std::size_t kTailPiece = 1 << 20;

}  // namespace

bool VerifyBackupFile(jobs::TTapsterInterface& Interface, const TDeviceLibrary& Library,
                      const jobs::TConnectionProperties& Connection, codec::TAKBFile& File,
                      const std::string& FileName, std::string& Item) {
  const TDeviceStep step = VerificationStep();
  TDeviceStepResult result;
  try {
    File.Rewind();
    File.RequireWholeData();  // a file cut at a chunk boundary is no shorter backup
    // With a job attached, the progress phase is sized by the bytes the backup set is recorded to
    // hold.
    if (Interface.FJob) BeginRunPhase(*Interface.FJob, RecordedBackupSetBytes(Connection, File));
    Interface.FBackupFile = &File;
    result = RunDeviceStep(Interface, Library, Connection, step);
  } catch (const std::exception& error) {
    result.ErrorText = error.what();
  }
  return AddVerificationLines(result, FileName, Item);
}

std::unique_ptr<TFollowingVerification> TFollowingVerification::Begin(jobs::TTapsterInterface& Backup,
                                                                       const TDeviceLibrary& Library,
                                                                       const jobs::TConnectionProperties& Connection,
                                                                       codec::TAKBFile& Writer, int Threads) {
  auto extent = std::make_shared<codec::TWrittenExtent>();
  std::unique_ptr<codec::TAKBFile> reader = Writer.FollowingReader(extent, Threads);
  // nullptr from FollowingReader means the writer's sink cannot be followed; the caller then
  // verifies the finished file.
  if (!reader) return nullptr;
  reader->RequireWholeData();  // a file cut at a chunk boundary is no shorter backup
  std::unique_ptr<TFollowingVerification> verification(
      new TFollowingVerification(Backup, std::move(extent), std::move(reader)));
  // The thread starts only after the constructor registered FInterface as the backup's follower;
  // it captures Library and Connection by reference and the object by raw pointer, which the
  // destructor's join keeps valid.
  verification->FThread = std::thread([&Library, &Connection, self = verification.get()] { self->Run(Library, Connection); });
  return verification;
}

TFollowingVerification::TFollowingVerification(jobs::TTapsterInterface& Backup,
                                               std::shared_ptr<codec::TWrittenExtent> Extent,
                                               std::unique_ptr<codec::TAKBFile> Reader)
    : FBackup(Backup), FExtent(std::move(Extent)), FReader(std::move(Reader)) {
  FBackup.SetFollower(&FInterface);
}

TFollowingVerification::~TFollowingVerification() {
  // Finishing the extent first lets a reader waiting for more blocks reach the end; Abort then
  // stops a device step still running before the join.
  WritingEnded();
  if (FThread.joinable()) {
    FInterface.Abort();
    FThread.join();
  }
  FBackup.SetFollower(nullptr);
}

void TFollowingVerification::WritingEnded() { FExtent->Finish(); }

bool TFollowingVerification::Finish(const std::string& FileName, std::string& Item) {
  WritingEnded();
  // No abort here: the verification is awaited to its end. After the join the thread is no longer
  // joinable, so the destructor only ends the extent and clears the follower.
  FThread.join();
  FBackup.SetFollower(nullptr);
  return AddVerificationLines(FResult, FileName, Item);
}

// The server may end its reading at the end of the backup set, before the reader reached
// the file's end: the rest is decoded too, and the end checked, as a whole file's would be.
void TFollowingVerification::Run(const TDeviceLibrary& Library, const jobs::TConnectionProperties& Connection) {
  const TDeviceStep step = VerificationStep();
  try {
    FInterface.FBackupFile = FReader.get();
    FResult = RunDeviceStep(FInterface, Library, Connection, step);
    // The buffer is empty after a failed step, so the loop is skipped; after success the reader is
    // drained in 1 MiB pieces until Read returns 0 or less.
    std::vector<std::uint8_t> rest(FResult.Succeeded() ? kTailPiece : 0);
    while (!rest.empty() && FReader->Read(rest.data(), static_cast<std::int64_t>(rest.size())) > 0) {
    }
  } catch (const std::exception& error) {
    FResult.ErrorText = error.what();
  }
  FInterface.FBackupFile = nullptr;
}

bool RestoreFileList(const TEngineContext& Context, pugi::xml_document& Xml, const std::string& FileName,
                     const std::string& Password, std::string& Message, int& Code, const std::atomic<bool>* Stop) {
  try {
    int keyType = -1;
    const TServerFacts facts = ReadServerFacts(Context);
    const std::unique_ptr<codec::TAKBFile> file =
        OpenProbedBackupFile(FileName, facts.Options, Password, Code, Message, keyType, 1, Stop);
    // A null file means the probe failed; Code and Message stay as it set them.
    if (!file) return false;
    const auto library = TDeviceLibrary::Bind(Context.Settings.DeviceLibrary);
    if (!library) {
      Code = kFailed;
      Message = msg::kNoDeviceLibrary;
      return false;
    }
    jobs::TTapsterInterface context;
    file->RequireWholeData();
    file->Rewind();
    context.FBackupFile = file.get();
    // Declared after file, so it is destroyed first and context's pointer is cleared before the
    // file is freed.
    const TFileField clear{context};
    TDeviceStep step;
    step.DeviceName = jobs::CreateGUIDString();
    step.Statement = BuildFileListStatement(step.DeviceName);
    step.ExecuteOnly = false;
    step.Data = jobs::DeviceReadCallback;
    const TDeviceStepResult result = RunDeviceStep(context, *library, facts.Connection, step);
    if (Stop && *Stop) {  // the device refused the next block: the server's own error says less
      Code = kFailed;
      Message = msg::kReadingStopped;
      return false;
    }
    Code = result.DeviceResult;
    if (Code != 0) Message = jobs::VirtualDeviceErrorText(Code);
    // Order matters: a non-zero device code first gets its own text; then a failed statement, or a
    // server error under device code 0, replaces both with -1 and the server's text.
    if (result.StatementFailed || (Code == 0 && !result.ErrorText.empty())) {
      Code = kFailed;
      Message = result.ErrorText;
    }
    if (Code == 0) DatasetToXmlTable(result.Rows, Xml, kFileListColumns);
  } catch (const std::exception& error) {
    Code = kFailed;
    Message = error.what();
  }
  return Code == 0;
}

bool RestoreHeader(const TEngineContext& Context, pugi::xml_document& Xml, const std::string& FileName,
                   const std::string& Password, std::string& Message, int& Code, const std::atomic<bool>* Stop) {
  try {
    int keyType = -1;
    const std::unique_ptr<codec::TAKBFile> file =
        OpenProbedBackupFile(FileName, ReadServerFacts(Context).Options, Password, Code, Message, keyType, 1, Stop);
    if (!file) return false;
    const jobs::TBackupHeader header = jobs::ReadOpenBackupHeader(*file, keyType);
    const jobs::TBackupDescription& d = header.Description;
    // values must stay in the order of jobs::kBackupHeaderColumns, which the loop walks index by
    // index; the array holds ten entries.
    const std::string values[] = {DateTimeText(d.StartTime), d.BackupType, d.BackupSetUUID, std::to_string(header.Encryption),
                                  d.FirstLSN, d.LastLSN, d.CheckpointLSN, d.DatabaseBackupLSN, d.DatabaseName, d.ServerName};
    pugi::xml_node root = StartTableReply(Xml, "Table");
    pugi::xml_node record = AddRecord(root);
    size_t i = 0;
    for (const jobs::TBackupHeaderColumn& column : jobs::kBackupHeaderColumns) {
      WriteFieldDefinition(root.child("Structure").append_child("Field"), column.Name, column.Type, column.Size);
      AddValue(record, column.Name, values[i++]);
    }
  } catch (const std::exception& error) {
    Code = kFailed;
    Message = error.what();
  }
  // Code keeps what the probe set when no exception occurred; only an exception sets -1.
  return Code == 0;
}

}  // namespace agent
