#pragma once
// The context of one virtual-device operation and the three callbacks through which
// TapsterCommand (libtapster.so) moves data between SQL Server and a backup file.
//
// Ownership: the interface owns neither the statement thread nor the file. Each step of
// an engine creates them, stores them here for the callbacks and clears the field when
// it frees them, so a later step never sees a freed object.
//
// Threads: the callbacks run on the thread that called TapsterCommand (through
// RunDevice). Abort may be called from any thread at any time; FAborted and the job's
// Processed counter are atomic.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "codec/AKBFile.h"
#include "jobs/model/BackupDescription.h"
#include "jobs/model/BackupInfo.h"
#include "platform/Files.h"
#include "vdevice/tapster/Tapster.h"

namespace jobs {

// The thread that runs the statement naming the device, created suspended with its
// statement set; Resume lets it run.
class TSuspendedStatement {
 public:
  virtual ~TSuspendedStatement() = default;
  virtual void Resume() = 0;
};

// The exports of a loaded libtapster.so.
struct TTapsterEntryPoints {
  TTapsterCommandProc Command = nullptr;
  TTapsterAbortProc Abort = nullptr;
};

class TTapsterInterface {
 public:
  TSuspendedStatement* FSQLThread = nullptr;  // not owned; none for no statement
  codec::TAKBFile* FBackupFile = nullptr;     // not owned; none for no file
  const platform::File* FBackupFileContent = nullptr;  // not owned: the file FBackupFile writes, synced at the flush
  std::int64_t FSinceWriteback = 0;           // data taken since FBackupFileContent was last sent to the disk
  codec::TWrittenExtent* FWrittenExtent = nullptr;  // not owned: told after each block how far FBackupFile is stored
  std::string FDataError;                     // why a data callback last refused; empty when none did
  std::atomic<bool> FAborted{false};          // the operation is to stop
  TBackupInfo* FJob = nullptr;                // not owned; its run counter is advanced

  // Runs one device call on DeviceSetName with this interface as context, Data as the
  // data callback and DeviceReadyCallback as the ready callback; returns TapsterCommand's
  // result. While it runs, Abort ends it at once.
  // REQUIRES: Library.Command and Library.Abort set; one RunDevice at a time.
  std::int32_t RunDevice(const TTapsterEntryPoints& Library, TDeviceDataProc Data,
                         const std::string& DeviceSetName);

  // Stops the operation: the data callbacks refuse every later block, and a running
  // device call is abandoned, also while the server sends nothing. Any thread.
  void Abort();

  // A user's stop: Abort, while the server can still be told that the data is
  // incomplete; refused (false, nothing changes) once the data of the piece of work
  // under way is complete (CompleteData), so a stop never leaves half a result. The
  // time of an accepted stop is kept (StopTime). Any thread.
  bool Stop();
  // The data callbacks mark the last byte: from now on a Stop is refused, until
  // AllowStop. False when an abort or stop came first: the last byte must be refused.
  bool CompleteData();
  // A new piece of work (a database, a backup file) begins: a stop may cut it short again.
  void AllowStop();
  // The time (TDateTime) of the accepted stop; 0 when none was.
  double StopTime() const;

  // Reads the description block of FileName with Password. Code is the password probe's
  // (codec::spFileNotFound, spNoPassword, spBadPassword, each with its text in Message)
  // or 0, when Header receives the block's fields and the file's key type; Header is
  // left as it was otherwise. True when Code is 0. The file probed is the file read (one
  // open), held in FBackupFile while it is read; the field is cleared again, also when
  // reading fails. Throws codec::Exception when the file cannot be opened, is no backup
  // file or ends before its backup data does, HelperError when its start time is no number.
  bool ReadBackupHeader(const std::string& FileName, int& Code, std::string& Message, const std::string& Password,
                        TBackupHeader& Header);

  // Follower (or nullptr: none) reads what this interface writes, on a device call of its
  // own: an Abort, and a Stop this interface accepts, abort Follower too. Any thread.
  // REQUIRES: Follower outlives the link (it is set to nullptr before Follower goes).
  void SetFollower(TTapsterInterface* Follower);

  // Called by DeviceReadyCallback once the device set exists.
  void DeviceSetReady();

 private:
  mutable std::mutex FDeviceLock;  // guards the fields below
  TTapsterAbortProc FAbortProc = nullptr;
  std::string FDeviceSetName;  // of the running call
  bool FDeviceSetExists = false;
  bool FDataComplete = false;  // a stop is refused
  double FStopTime = 0;        // of the accepted stop
  TTapsterInterface* FFollower = nullptr;  // not owned; its own lock is taken under this one, never the other way
};

// The header of File, opened and probed already with the key type KeyType: its description
// block's fields and its backup set header, once the file is found to hold all of its
// backup data and to start with that header (codec::ReadBackupStreamHeader: the one check
// of what is a backup, for every reader); File is at the start of its data again. Throws
// as ReadBackupHeader does, and codec::Exception for data that is no backup.
TBackupHeader ReadOpenBackupHeader(codec::TAKBFile& File, int KeyType);

// Ready callback of every device call: resumes FSQLThread, waits 50 ms, returns 0.
std::int32_t DeviceReadyCallback(void* Interface);
// Data callback of a backup: the block goes to FBackupFile. Size 0 is the flush at the
// end: the waiting partial block is stored and FBackupFileContent synced to the disk, and
// the data marked complete (CompleteData), before it returns 0. After each block, and after
// the flush, FWrittenExtent (when set) advances to what the file holds; the flush, before the
// sync, finishes it. -1 when aborted (the file is not touched) or when the file fails; a
// failure's reason is kept in FDataError.
std::int32_t DeviceWriteCallback(void* Interface, void* Buffer, std::int32_t Size);
// Data callback of a restore, verification or file list: fills the block from
// FBackupFile; fewer than Size at the end of the data, which is then marked complete. -1 when aborted or on failure,
// whose reason (a damaged chunk, a read error) is kept in FDataError.
std::int32_t DeviceReadCallback(void* Interface, void* Buffer, std::int32_t Size);

}  // namespace jobs
