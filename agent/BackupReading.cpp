#include "agent/BackupReading.h"

#include "agent/ObjectStoreAccess.h"
#include "objectstore/ObjectReader.h"
#include "objectstore/S3Url.h"

namespace agent {

std::unique_ptr<codec::TBlockSource> OpenObjectSource(const std::string& Url, const jobs::TOption& Options) {
  const objectstore::S3Url object = objectstore::ParseS3Url(Url);
  return std::make_unique<objectstore::ObjectReader>(StoreEndpointOf(Options), object);
}

std::unique_ptr<codec::TAKBFile> OpenProbedBackupFile(const std::string& FileName, const jobs::TOption& Options,
                                                      const std::string& Password, int& Code, std::string& Message,
                                                      int& KeyType, int Threads) {
  if (!objectstore::IsS3Url(FileName))
    return codec::OpenProbedAkbFile(FileName, Password, Code, Message, KeyType, Threads);
  // Set before the store is touched, so KeyType is defined even on the not-found return below.
  KeyType = -1;
  std::unique_ptr<codec::TBlockSource> source;
  try {
    source = OpenObjectSource(FileName, Options);
  } catch (const objectstore::S3Error& error) {
    using Kind = objectstore::S3Error::Kind;
    // Only a missing key or bucket becomes spFileNotFound with a null result; any other store
    // error propagates to the caller.
    if (error.kind() != Kind::NoSuchKey && error.kind() != Kind::NoSuchBucket) throw;
    Code = codec::spFileNotFound;
    Message = error.what();
    return nullptr;
  }
  return codec::OpenProbedAkbFile(std::move(source), FileName, Password, Code, Message, KeyType, Threads);
}

}  // namespace agent
