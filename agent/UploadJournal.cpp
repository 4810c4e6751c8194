#include "agent/UploadJournal.h"

#include <mutex>
#include <stdexcept>
#include <sstream>

#include "agent/AgentOptions.h"
#include "agent/ObjectStoreAccess.h"
#include "objectstore/S3Client.h"
#include "platform/Files.h"

namespace agent {

namespace {

constexpr const char* kJournalName = "uploads.journal";
constexpr unsigned kJournalMode = 0600;
// Few tries at the start: what the store does not confirm now is tried at the next start.
const objectstore::RetryPolicy kStartRetries{2, std::chrono::milliseconds(250)};

std::mutex& JournalLock() {
  static std::mutex lock;
  return lock;
}

std::string JournalPath(const std::string& LogFolder) {
  return LogFolder + (LogFolder.ends_with('/') ? "" : "/") + kJournalName;
}

// A key may hold any character; in the journal it is percent-encoded, so a line is always
// three fields separated by single spaces.
std::string DecodeKey(const std::string& Text) {
  std::string key;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '%') {
      if (i + 2 >= Text.size()) throw std::invalid_argument("a cut escape");
      key += static_cast<char>(std::stoi(Text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      key += Text[i];
    }
  }
  return key;
}

std::vector<TJournaledUpload> ReadJournal(const std::string& LogFolder) {
  std::vector<TJournaledUpload> uploads;
  const std::optional<std::string> text = platform::ReadWholeFile(JournalPath(LogFolder));
  if (!text) return uploads;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    TJournaledUpload upload;
    std::string key;
    if (!(fields >> upload.Bucket >> key >> upload.UploadId)) continue;
    try {
      upload.Key = DecodeKey(key);
    } catch (const std::exception&) {
      continue;  // not a line this agent wrote
    }
    uploads.push_back(std::move(upload));
  }
  return uploads;
}

void WriteJournal(const std::string& LogFolder, const std::vector<TJournaledUpload>& Uploads) {
  std::string text;
  for (const TJournaledUpload& upload : Uploads)
    text += upload.Bucket + " " + objectstore::UriEncode(upload.Key, false) + " " + upload.UploadId + "\n";
  platform::WriteFileAtomically(JournalPath(LogFolder), text, kJournalMode);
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
    objectstore::S3Client client(StoreEndpointOf(Options), kStartRetries);
    for (const TJournaledUpload& upload : Uploads) {
      try {
        client.AbortMultipartUpload(upload.Bucket, upload.Key, upload.UploadId);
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
