#include "agent/store/BackupReading.h"

#include "agent/AgentError.h"
#include "agent/Messages.h"
#include "agent/store/ObjectStoreAccess.h"
#include "objectstore/ObjectReader.h"
#include "objectstore/S3Url.h"

namespace agent {

namespace {

// A source whose every read first asks whether the caller still wants the bytes.
class TStoppableSource final : public codec::TBlockSource {
 public:
  TStoppableSource(std::unique_ptr<codec::TBlockSource> Source, const std::atomic<bool>& Stop)
      : FSource(std::move(Source)), FStop(Stop) {}
  std::int64_t Size() override { return FSource->Size(); }
  std::int64_t ReadAt(void* Buffer, std::int64_t Count, std::int64_t Offset) override {
    // The check comes before the read, so a stop set during a read lets that read finish and makes
    // the next block read throw rather than return a short count.
    if (FStop) throw EAgentError(msg::kReadingStopped);
    return FSource->ReadAt(Buffer, Count, Offset);
  }
  bool ReadsAnywhereCheaply() const override { return FSource->ReadsAnywhereCheaply(); }

 private:
  std::unique_ptr<codec::TBlockSource> FSource;
  const std::atomic<bool>& FStop;
};

}  // namespace

std::unique_ptr<codec::TBlockSource> OpenObjectSource(const std::string& Url, const jobs::TOption& Options) {
  const objectstore::S3Url object = objectstore::ParseS3Url(Url);
  return std::make_unique<objectstore::ObjectReader>(StoreEndpointOf(Options), object);
}

std::unique_ptr<codec::TAKBFile> OpenProbedBackupFile(const std::string& FileName, const jobs::TOption& Options,
                                                      const std::string& Password, int& Code, std::string& Message,
                                                      int& KeyType, int Threads, const std::atomic<bool>* Stop) {
  // These are reset before any early return, so a caller sees -1 and 0 unless the codec or the
  // not-found path sets them.
  KeyType = -1;
  Code = 0;
  std::unique_ptr<codec::TBlockSource> source;
  if (!objectstore::IsS3Url(FileName)) {
    source = codec::OpenAkbFileSource(FileName, Code, Message);
    if (!source) return nullptr;
  } else {
    try {
      source = OpenObjectSource(FileName, Options);
    } catch (const objectstore::S3Error& error) {
      using Kind = objectstore::S3Error::Kind;
      // The bare throw rethrows the same S3Error, so its kind is kept for the caller; only these
      // two kinds become a not-found code.
      if (error.kind() != Kind::NoSuchKey && error.kind() != Kind::NoSuchBucket) throw;
      Code = codec::spFileNotFound;
      Message = error.what();
      return nullptr;
    }
  }
  // The wrapper takes ownership of the original source; without Stop the codec gets the raw
  // source, with no check per read.
  if (Stop) source = std::make_unique<TStoppableSource>(std::move(source), *Stop);
  return codec::OpenProbedAkbFile(std::move(source), FileName, Password, Code, Message, KeyType, Threads);
}

}  // namespace agent
