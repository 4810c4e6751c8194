#pragma once
// Reading an ".akb" file back through a virtual device so that SQL Server judges it: the
// verification pass of a backup run (RESTORE VERIFYONLY), and the file list of a backup
// file (RESTORE FILELISTONLY) for the agent verb RestoreFileList; also the header table of
// the verb RestoreHeader, which reads only the file's description block. The file list
// and the header take a local path or an s3:// URL (BackupReading.h).
//
// A verified backup into a local file is verified beside its writing (TFollowingVerification):
// the server reads the backup back while its next blocks are still being written.
//
// Threads: VerifyBackupFile runs on a job's worker thread, the readers on the caller's. A
// reader given Stop ends at the next block it reads once Stop is true (code -1, the text
// msg::kReadingStopped), and lets go of the file and the server's statement.
#include <pugixml.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "agent/engine/DeviceStep.h"
#include "agent/engine/EngineSettings.h"
#include "codec/AKBFile.h"
#include "jobs/util/TapsterInterface.h"

namespace agent {

// Appends "Validating files:", the file name and what SQL Server (or the device) said to
// Item. File is the backup just written, still open; it is rewound and read through the
// device DeviceName anew. True when SQL Server found the backup set valid and the file
// holds all of its data (a file that ends early fails with the codec's text). Never throws.
bool VerifyBackupFile(jobs::TTapsterInterface& Interface, const TDeviceLibrary& Library,
                      const jobs::TConnectionProperties& Connection, codec::TAKBFile& File,
                      const std::string& FileName, std::string& Item);

// The verification of a backup into a local file while it is written: RESTORE VERIFYONLY
// through a device of its own, fed by a reader that trails the writer. The reader reads the
// file back through a descriptor of its own, each chunk only once the writer's write of it
// completed (codec::TWrittenExtent: the writer's thread advances it after each block), so
// what the server judges is what the file holds, as when the file is read after it is
// written: the system's copy of its pages, before or after they reach the disk (the flush
// at the backup's end is awaited as before). The header and description area, which the
// reader takes from the writer, are not read back (nor were they before). The checks are those of VerifyBackupFile: the
// server's judgment of the backup set, every chunk decoded, and the data ending where its
// writer ended it (checked as it is decoded, then read to its end).
//
// Threads: Begin, Extent, WritingEnded, Finish and the destructor on the backup's thread; the device step and the reader on a thread of the object's own, the statement on
// the step's. The backup's interface aborts the verification along with itself until the
// object ends. The progress counts the backup alone. Memory: the reader's decoders run
// beside the writer's coders, each pool of the job's coder threads.
class TFollowingVerification {
 public:
  // Begins following Writer, a file created and not yet written, for the backup run through
  // Backup; nullptr when Writer cannot be followed (a sink of another kind than a local
  // file), which is then verified once written. REQUIRES: Backup, Library and Connection
  // outlive the object. May throw when the file cannot be opened for reading.
  static std::unique_ptr<TFollowingVerification> Begin(jobs::TTapsterInterface& Backup, const TDeviceLibrary& Library,
                                                       const jobs::TConnectionProperties& Connection,
                                                       codec::TAKBFile& Writer, int Threads);
  // Ends the writing, stops the verification if it still runs, and waits for its thread.
  ~TFollowingVerification();
  TFollowingVerification(const TFollowingVerification&) = delete;
  TFollowingVerification& operator=(const TFollowingVerification&) = delete;

  // The extent the backup's data callback advances (jobs::TTapsterInterface::FWrittenExtent).
  codec::TWrittenExtent& Extent() { return *FExtent; }
  // No more blocks come: the reader reads to where the writer stored. (The backup's flush
  // says so already; this ends the writing on every other way out.)
  void WritingEnded();
  // After WritingEnded: waits for the verification and appends its lines to Item as
  // VerifyBackupFile does. True when the backup set is valid and the file whole.
  bool Finish(const std::string& FileName, std::string& Item);

 private:
  TFollowingVerification(jobs::TTapsterInterface& Backup, std::shared_ptr<codec::TWrittenExtent> Extent,
                         std::unique_ptr<codec::TAKBFile> Reader);
  void Run(const TDeviceLibrary& Library, const jobs::TConnectionProperties& Connection);

  jobs::TTapsterInterface& FBackup;
  jobs::TTapsterInterface FInterface;  // of the verification's device call
  std::shared_ptr<codec::TWrittenExtent> FExtent;
  std::unique_ptr<codec::TAKBFile> FReader;
  TDeviceStepResult FResult;  // set by the thread before it ends
  std::thread FThread;
};

// The database files inside FileName opened with Password (the file probed is the file
// read; one that ends before its data does is refused), as a "Table" document of the
// columns LogicalName, PhysicalName, Type, FileGroupName and Size. Code 0 on success; a
// password probe code (-100, -102, -103), a device result (-1 to -4, -1000 to -1002) or -1
// (a failed statement, an exception, no device library) with Message otherwise. Never
// throws.
bool RestoreFileList(const TEngineContext& Context, pugi::xml_document& Xml, const std::string& FileName,
                     const std::string& Password, std::string& Message, int& Code,
                     const std::atomic<bool>* Stop = nullptr);

// The description block of FileName as the one-row table of the header reader's columns.
// Code and Message as the password probe gives them, or -1 with the reason when the file
// cannot be read. Never throws.
bool RestoreHeader(const TEngineContext& Context, pugi::xml_document& Xml, const std::string& FileName,
                   const std::string& Password, std::string& Message, int& Code,
                   const std::atomic<bool>* Stop = nullptr);

}  // namespace agent
