#pragma once
// Backup files in the object store that s3:// folders name (the store of the agent's
// options, ObjectStoreAccess.h): a backup written as a multipart upload with no local copy,
// a finished local file uploaded into an s3:// folder, the purge of old objects and the
// listing that the server folder browser shows.
//
// The object store's equivalents of the local file rules: an upload of the same key by
// another backup is what a claimed partial file is (the backup is refused), an object of
// the name is never replaced unless the job allows it, and the object exists only once its
// upload is completed; an upload that is not completed is aborted, and one whose abort the
// store did not confirm stays in the upload journal (UploadJournal.h) for the next start.
//
// Threads: one object per thread. Errors: objectstore::S3Error naming the store's cause,
// EAgentError for the rules above, platform::FileError when the journal cannot be written.
#include <pugixml.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobs/history/Retention.h"
#include "jobs/model/Option.h"
#include "objectstore/MultipartUpload.h"
#include "platform/Files.h"

namespace agent {

class TStoreUpload {
 public:
  // Settles before anything is written that the object Url may be written (Replace: an
  // existing object may be replaced), starts its upload and journals it. ExpectedSize
  // chooses the part size (0 when unknown). Once *Stop is set (when given) the checks
  // before the upload end with objectstore::S3Error (Kind::Stopped).
  TStoreUpload(const jobs::TOption& Options, const std::string& Url, std::uint64_t ExpectedSize, bool Replace,
               const std::atomic<bool>* Stop = nullptr);
  // Aborts the upload unless it was completed. Never throws.
  ~TStoreUpload();
  TStoreUpload(const TStoreUpload&) = delete;
  TStoreUpload& operator=(const TStoreUpload&) = delete;

  // A write-only stream on the upload for codec::TAKBFile, which owns and closes it.
  std::FILE* OpenStream();
  void Write(const void* Data, std::size_t Size);
  // The object takes the bytes written, once they are FileSize bytes and no object took
  // the name meanwhile (unless Replace); otherwise throws and the upload is aborted. Also
  // throws when the store, once it answered the completion, shows no object of that size.
  void Complete(std::uint64_t FileSize);
  // Why the upload failed, in the store's words; empty when no part failed.
  std::string FailureText();
  const std::string& Url() const { return FUrlText; }

 private:
  objectstore::S3Endpoint FEndpoint;
  objectstore::S3Url FUrl;
  std::string FUrlText;
  std::string FLogFolder;
  bool FReplace;
  std::unique_ptr<objectstore::MultipartUpload> FUpload;
  bool FCompleted = false;
};

// Uploads the open local file Source into the s3:// folder FolderUrl under its own name;
// an object of that name stays and the copy is refused. Returns the object's URL.
std::string UploadFileToStore(const jobs::TOption& Options, const platform::File& Source, const std::string& FolderUrl);

// The store's purge of the backup objects (".akb", any case) directly in the s3:// folder
// FolderUrl, by jobs::PlanRetention: an object's written time is its last-modified time, its
// header is read (a ranged GET) only when that is before Cutoff. Objects in Keep (URLs),
// and keys that are not literally in the folder (jobs outside it, dot segments), are never
// read or deleted. Returns the plan as carried out; throws EAgentError when the folder's
// own key has a dot segment, S3Error when it cannot be listed.
jobs::TRetentionPlan PurgeOldObjects(const jobs::TOption& Options, const std::string& FolderUrl, double Cutoff,
                                     const std::vector<jobs::TRetentionOwner>& Owners, const std::set<std::string>& Keep);

}  // namespace agent
