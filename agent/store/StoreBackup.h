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
  // chooses the part size (0 when unknown). Staged: the bytes go to the staged object
  // NAME.partial (kStagedSuffix) beside it, and the object takes them only at Place, so that
  // an object of the name stays as it was whatever happens to the new bytes. Once *Stop is
  // set (when given) the checks before the upload end with objectstore::S3Error (Kind::Stopped).
  TStoreUpload(const jobs::TOption& Options, const std::string& Url, std::uint64_t ExpectedSize, bool Replace,
               bool Staged, const std::atomic<bool>* Stop = nullptr);
  // Aborts the upload unless it was completed, and deletes a staged object that was not
  // placed (one the store does not confirm gone stays journaled). Never throws.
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
  // Staged: the object takes the staged object's bytes by a copy in the store, unless an
  // object took the name meanwhile and Replace is not set (throws), and the staged object is
  // deleted. Nothing for an upload that is not staged. REQUIRES: Complete succeeded.
  void Place();
  // Where the bytes are written: the staged object's URL when staged, else Url().
  const std::string& WrittenUrl() const { return FWrittenText; }
  // Why the upload failed, in the store's words; empty when no part failed.
  std::string FailureText();
  const std::string& Url() const { return FUrlText; }

 private:
  objectstore::S3Endpoint FEndpoint;
  objectstore::S3Url FUrl;
  std::string FUrlText;
  objectstore::S3Url FWritten;  // FUrl, or the staged object
  std::string FWrittenText;
  std::string FLogFolder;
  bool FReplace;
  bool FStaged;
  std::unique_ptr<objectstore::MultipartUpload> FUpload;
  std::string FUploadId;
  bool FCompleted = false;
  bool FPlaced = false;
};

// Uploads the open local file Source into the s3:// folder FolderUrl under its own name;
// an object of that name stays and the copy is refused. Returns the object's URL.
std::string UploadFileToStore(const jobs::TOption& Options, const platform::File& Source, const std::string& FolderUrl);

// The store's purge of the backup objects (".akb", any case) directly in the s3:// folder
// FolderUrl, by jobs::PurgeFolder, as a local folder's: an object's written time is its
// last-modified time, its bytes are read with ranged GETs. Objects in Keep (URLs), and keys
// that are not literally in the folder (jobs outside it, dot segments), are never read or
// deleted. Returns the plan as carried out; throws EAgentError when the folder's own key
// has a dot segment, S3Error when it cannot be listed.
jobs::TRetentionPlan PurgeOldObjects(const jobs::TOption& Options, const std::string& FolderUrl, double Cutoff,
                                     const std::vector<jobs::TRetentionOwner>& Owners, const std::set<std::string>& Keep,
                                     const jobs::TKnownBackupSets& Known = {});

}  // namespace agent
