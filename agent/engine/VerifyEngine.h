#pragma once
// Reading an ".akb" file back through a virtual device so that SQL Server judges it: the
// verification pass of a backup run (RESTORE VERIFYONLY), and the file list of a backup
// file (RESTORE FILELISTONLY) for the agent verb RestoreFileList; also the header table of
// the verb RestoreHeader, which reads only the file's description block. The file list
// and the header take a local path or an s3:// URL (BackupReading.h).
//
// Threads: VerifyBackupFile runs on a job's worker thread, the readers on the caller's. A
// reader given Stop ends at the next block it reads once Stop is true (code -1, the text
// msg::kReadingStopped), and lets go of the file and the server's statement.
#include <pugixml.hpp>

#include <atomic>
#include <string>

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
