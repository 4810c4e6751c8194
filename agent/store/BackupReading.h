#pragma once
// How the agent opens a backup file it reads (restore, file list, header): a local path
// as the codec opens it, an s3:// URL as an object of the store the agent's options name,
// read with ranged GETs. Any thread; each call opens anew.
#include <atomic>
#include <memory>
#include <string>

#include "codec/AKBFile.h"
#include "codec/BlockSource.h"
#include "jobs/model/Option.h"

namespace agent {

// The object Url names (REQUIRES: objectstore::IsS3Url(Url)) in the store of Options.
// Throws EAgentError when the options name no store or no keys, objectstore::S3Error
// naming the cause when the object cannot be read (missing object or bucket, refused keys,
// a store that does not answer).
std::unique_ptr<codec::TBlockSource> OpenObjectSource(const std::string& Url, const jobs::TOption& Options);

// codec::OpenProbedAkbFile for FileName, local or s3://. A missing object or bucket gives
// Code codec::spFileNotFound with the store's text naming it; the other failures of
// OpenObjectSource are thrown. With Stop, every read of the file, the probe's too, first
// asks it: once it is true a read throws EAgentError (msg::kReadingStopped), so whatever
// reads the file ends at its next block. Stop must outlive the file.
std::unique_ptr<codec::TAKBFile> OpenProbedBackupFile(const std::string& FileName, const jobs::TOption& Options,
                                                      const std::string& Password, int& Code, std::string& Message,
                                                      int& KeyType, int Threads = 1,
                                                      const std::atomic<bool>* Stop = nullptr);

}  // namespace agent
