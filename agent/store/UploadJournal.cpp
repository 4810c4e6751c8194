/*
 * Every change to the journal rewrites the whole file: it reads all entries, edits the list and
 * writes it back under one process-wide mutex, so concurrent JournalUpload and ForgetUpload calls
 * from backups on different threads do not lose each other's entries. AbortJournaledUploads is the
 * start-time sweep over entries that were read earlier.
 */
#include "agent/store/UploadJournal.h"

#include <mutex>

#include "agent/host/AgentOptions.h"
#include "agent/engine/JournalFile.h"
#include "agent/store/ObjectStoreAccess.h"
#include "objectstore/S3Client.h"

namespace agent {

namespace {

constexpr const char* kJournalName = "uploads.journal";
// Few tries at the start: what the store does not confirm now is tried at the next start.
const objectstore::RetryPolicy kStartRetries{2, std::chrono::milliseconds(250)};

std::mutex& JournalLock() {
  // As a function-local static, the lock is created on first use, so it exists for any caller
  // whatever the order of static initialisation.
  static std::mutex lock;
  return lock;
}

std::vector<TJournaledUpload> ReadJournal(const std::string& LogFolder) {
  std::vector<TJournaledUpload> uploads;
  // Each line is read as three fields, in the order bucket, key and upload id, which is the order
  // WriteJournal writes them.
  for (TJournalLine& line : ReadJournalLines(LogFolder, kJournalName, 3))
    uploads.push_back({std::move(line[0]), std::move(line[1]), std::move(line[2])});
  return uploads;
}

void WriteJournal(const std::string& LogFolder, const std::vector<TJournaledUpload>& Uploads) {
  std::vector<TJournalLine> lines;
  for (const TJournaledUpload& upload : Uploads) lines.push_back({upload.Bucket, upload.Key, upload.UploadId});
  WriteJournalLines(LogFolder, kJournalName, lines);
}

}  // namespace

void JournalUpload(const std::string& LogFolder, const TJournaledUpload& Upload) {
  std::lock_guard<std::mutex> guard(JournalLock());
  std::vector<TJournaledUpload> uploads = ReadJournal(LogFolder);
  uploads.push_back(Upload);
  WriteJournal(LogFolder, uploads);
}

void ForgetUpload(const std::string& LogFolder, const std::string& UploadId) {
  std::lock_guard<std::mutex> guard(JournalLock());
  std::vector<TJournaledUpload> uploads = ReadJournal(LogFolder);
  // Every entry with that id is removed; an unknown id leaves the list unchanged, but the file is
  // still rewritten.
  std::erase_if(uploads, [&](const TJournaledUpload& upload) { return upload.UploadId == UploadId; });
  WriteJournal(LogFolder, uploads);
}

std::vector<TJournaledUpload> JournaledUploads(const std::string& LogFolder) {
  std::lock_guard<std::mutex> guard(JournalLock());
  return ReadJournal(LogFolder);
}

int AbortJournaledUploads(const jobs::TOption& Options, const std::vector<TJournaledUpload>& Uploads) {
  if (Uploads.empty()) return 0;
  const std::string folder = LogFolderOf(Options);
  int left = 0;
  try {
    // One client serves all entries, with the short start retry policy, so an unanswering store
    // delays the start only briefly.
    objectstore::S3Client client(StoreEndpointOf(Options), kStartRetries);
    for (const TJournaledUpload& upload : Uploads) {
      try {
        client.AbortMultipartUpload(upload.Bucket, upload.Key, upload.UploadId);
        // A staged key's object may exist after a completed upload, so it is deleted as well;
        // ForgetUpload runs only when both store calls succeed.
        if (upload.Key.ends_with(kStagedSuffix)) client.DeleteObject(upload.Bucket, upload.Key);
        ForgetUpload(folder, upload.UploadId);
      } catch (const std::exception&) {
        ++left;  // the store did not confirm it: tried again at the next start
      }
    }
  } catch (const std::exception&) {
    return static_cast<int>(Uploads.size());  // no store configured now: kept for when there is one
  }
  return left;
}

}  // namespace agent
