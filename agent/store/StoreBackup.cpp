/*
 * Writes backups to the store, uploads finished local files and purges old objects. TStoreUpload
 * checks the name and journals the multipart upload in its constructor, then takes bytes through
 * Write or OpenStream, then Complete, then Place when staged; the destructor undoes whatever step
 * was not reached, using FCompleted and FPlaced to choose between abort and delete.
 * UploadFileToStore drives one unstaged upload, and PurgeOldObjects runs jobs::PurgeFolder over
 * TStoreFolder.
 */
#include "agent/store/StoreBackup.h"

#include <sys/stat.h>

#include <vector>

#include "agent/AgentError.h"
#include "agent/host/AgentOptions.h"
#include "agent/Messages.h"
#include "agent/store/ObjectStoreAccess.h"
#include "agent/reply/ReplyText.h"
#include "agent/store/UploadJournal.h"
#include "jobs/history/LogStorage.h"
#include "objectstore/ObjectCopy.h"
#include "objectstore/ObjectReader.h"
#include "objectstore/S3Url.h"

namespace agent {

namespace {

// 4 shifted left by 20 is 4,194,304 bytes, the size of each read in UploadFileToStore.
constexpr std::size_t kCopyBlock = std::size_t{4} << 20;

// At least one character must come before the suffix: "x.akb" passes and ".akb" alone does not,
// and the comparison ignores case through UpperCase.
bool IsBackupObject(const std::string& Key) { return Key.size() > 4 && UpperCase(Key.substr(Key.size() - 4)) == ".AKB"; }

std::string FolderKey(const objectstore::S3Url& Folder) {
  // An empty key means the bucket root and stays empty; "a/b" becomes "a/b/", so a prefix listing
  // does not also match "a/bc".
  return Folder.key.empty() || Folder.key.ends_with('/') ? Folder.key : Folder.key + "/";
}

}  // namespace

TStoreUpload::TStoreUpload(const jobs::TOption& Options, const std::string& Url, std::uint64_t ExpectedSize, bool Replace,
                           bool Staged, const std::atomic<bool>* Stop)
    : FEndpoint(StoreEndpointOf(Options)),
      FUrl(objectstore::ParseS3Url(Url)),
      FUrlText(FUrl.ToString()),
      FWritten(FUrl),
      FLogFolder(LogFolderOf(Options)),
      FReplace(Replace),
      FStaged(Staged) {
  if (FUrl.key.empty() || FUrl.key.ends_with('/')) throw EAgentError(msg::kObjectNameMissing + FUrlText + ")");
  const std::string stagedKey = FUrl.key + kStagedSuffix;
  // When staged, the upload goes to the key plus the suffix, for example "db.akb" becomes
  // "db.akb.partial"; FUrl still names the final object for the checks.
  if (FStaged) FWritten.key = stagedKey;
  FWrittenText = FWritten.ToString();
  objectstore::S3Client client(FEndpoint);
  client.SetStop(Stop);
  // Listing the uploads first also proves the keys and the bucket, with the store's reason.
  // A staged object is another backup of the name between its upload and its placing.
  for (const objectstore::UploadInfo& upload : client.ListMultipartUploads(FUrl.bucket, FUrl.key))
    if (upload.key == FUrl.key || upload.key == stagedKey) throw EAgentError(msg::kObjectBeingWritten + FUrlText + ")");
  // A leftover staged object, even with no upload in progress, means another backup wrote this
  // name and has not placed it yet.
  if (client.FindObject(FUrl.bucket, stagedKey)) throw EAgentError(msg::kObjectBeingWritten + FUrlText + ")");
  if (!FReplace && client.FindObject(FUrl.bucket, FUrl.key)) throw EAgentError(msg::kObjectExists + FUrlText + ")");
  // The upload starts only after every check has passed, so a refused backup leaves nothing in the
  // store or in the journal.
  FUpload = std::make_unique<objectstore::MultipartUpload>(FEndpoint, FWritten, ExpectedSize);
  FUploadId = FUpload->uploadId();
  try {
    JournalUpload(FLogFolder, {FWritten.bucket, FWritten.key, FUploadId});
  } catch (...) {
    FUpload.reset();  // aborts: an upload the journal does not know is not begun
    throw;
  }
}

TStoreUpload::~TStoreUpload() {
  if (FPlaced || !FUpload) return;
  try {
    objectstore::S3Client client(FEndpoint);
    if (FCompleted) {
      if (!FStaged) return;
      // A completed staged upload that was never placed leaves a full KEY.partial object, and it
      // is deleted here.
      client.DeleteObject(FWritten.bucket, FWritten.key);
    } else {
      FUpload.reset();  // stops the parts in flight and aborts, as far as the store answers
      // Asked again so that the store confirms it: an abort that did not reach it stays journaled.
      client.AbortMultipartUpload(FWritten.bucket, FWritten.key, FUploadId);
    }
    // This is reached only after the store confirmed the abort or the delete; a throw above skips
    // it, so the entry stays journaled.
    ForgetUpload(FLogFolder, FUploadId);
  } catch (const std::exception&) {
    // left to the journal, for the next start
  }
}

std::FILE* TStoreUpload::OpenStream() {
  std::FILE* stream = FUpload->OpenStream();
  if (stream == nullptr) throw EAgentError(msg::kObjectStreamNotOpened + FUrlText + ")");
  return stream;
}

void TStoreUpload::Write(const void* Data, std::size_t Size) { FUpload->Write(Data, Size); }

void TStoreUpload::Complete(std::uint64_t FileSize) {
  // The size check comes first, so a short stream is never completed; the throw leaves FCompleted
  // false, and the destructor then aborts.
  if (FUpload->Size() != FileSize) throw EAgentError(msg::kObjectIncomplete + FUrlText + ")");
  if (!FReplace && objectstore::S3Client(FEndpoint).FindObject(FUrl.bucket, FUrl.key))
    throw EAgentError(msg::kObjectAppeared + FUrlText + ")");
  FUpload->Complete();
  FCompleted = true;
  if (FStaged) return;  // the journal keeps the staged object until it is placed
  FPlaced = true;
  try {
    ForgetUpload(FLogFolder, FUploadId);
  } catch (const std::exception&) {
    // the start's abort of a completed upload finds nothing to abort
  }
}

void TStoreUpload::Place() {
  if (!FStaged) return;
  objectstore::S3Client client(FEndpoint);
  if (!FReplace && client.FindObject(FUrl.bucket, FUrl.key)) throw EAgentError(msg::kObjectAppeared + FUrlText + ")");
  // Each upload that the copy starts is journaled under the final key while it runs and forgotten
  // when it ends, so a copy cut short by a killed agent is also aborted at the next start.
  const objectstore::CopyUploadWatch watch{
      [&](const std::string& Id) { JournalUpload(FLogFolder, {FUrl.bucket, FUrl.key, Id}); },
      [&](const std::string& Id) { ForgetUpload(FLogFolder, Id); }};
  objectstore::CopyInBucket(client, FUrl.bucket, FWritten.key, FUrl.key, FUpload->Size(), watch);
  // This is set before the cleanup, so a failed delete still counts as placed and the destructor
  // returns at once instead of deleting the staged object.
  FPlaced = true;
  try {
    client.DeleteObject(FWritten.bucket, FWritten.key);
    ForgetUpload(FLogFolder, FUploadId);
  } catch (const std::exception&) {
    // the journal keeps the staged object: the next start deletes it
  }
}

std::string TStoreUpload::FailureText() {
  try {
    FUpload->RethrowFailure();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

std::string UploadFileToStore(const jobs::TOption& Options, const platform::File& Source, const std::string& FolderUrl) {
  // The name is whatever follows the last slash; with no slash, find_last_of gives npos, npos + 1
  // wraps to 0, and the whole path is used.
  const std::string name = Source.Path().substr(Source.Path().find_last_of('/') + 1);
  const std::string url = objectstore::ChildOf(objectstore::ParseS3Url(FolderUrl), name).ToString();
  struct stat status {};
  const std::uint64_t expected = ::fstat(Source.Descriptor(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  // With Replace and Staged both false, an existing object is refused and the bytes go straight to
  // the final key.
  TStoreUpload upload(Options, url, expected, false, false);
  std::vector<std::uint8_t> block(kCopyBlock);
  std::uint64_t size = 0;
  // The loop reads by offset until ReadAt returns 0; size counts the bytes actually read rather
  // than the fstat value, and Complete checks the upload against it.
  for (std::size_t n; (n = Source.ReadAt(block.data(), block.size(), static_cast<long long>(size))) > 0; size += n)
    upload.Write(block.data(), n);
  upload.Complete(size);
  return url;
}

namespace {

// An s3:// folder's backup objects for the purge: only keys literally in the folder.
class TStoreFolder final : public jobs::TBackupFolder {
 public:
  TStoreFolder(const jobs::TOption& Options, const std::string& FolderUrl)
      : FEndpoint(StoreEndpointOf(Options)), FFolder(objectstore::ParseS3Url(FolderUrl)), FPrefix(FolderKey(FFolder)) {
    if (objectstore::HasDotSegment(FPrefix)) throw EAgentError(msg::kFolderNotLiteral + FolderUrl + ")");
  }

  std::vector<TEntry> List() override {
    std::vector<TEntry> entries;
    // Listing with the "/" delimiter keeps out the contents of subfolders, and the literal-child
    // and .akb tests filter what remains; each object's last-modified time becomes its local day
    // number.
    for (const objectstore::ObjectInfo& object : FClient.ListObjects(FFolder.bucket, FPrefix, "/").objects)
      if (objectstore::IsLiteralChildKey(FPrefix, object.key) && IsBackupObject(object.key))
        entries.push_back({objectstore::S3Url{FFolder.bucket, object.key}.ToString(), jobs::LocalDayNumber(object.lastModified)});
    return entries;
  }
  std::unique_ptr<codec::TBlockSource> Open(const std::string& Name) override {
    return std::make_unique<objectstore::ObjectReader>(FEndpoint, objectstore::ParseS3Url(Name));
  }
  void Remove(const std::string& Name) override { FClient.DeleteObject(FFolder.bucket, objectstore::ParseS3Url(Name).key); }

 private:
  objectstore::S3Endpoint FEndpoint;
  objectstore::S3Url FFolder;
  std::string FPrefix;
  // This is declared after FEndpoint, so the client is built from an endpoint that is already
  // initialised; the member order matters here.
  objectstore::S3Client FClient{FEndpoint};
};

}  // namespace

jobs::TRetentionPlan PurgeOldObjects(const jobs::TOption& Options, const std::string& FolderUrl, double Cutoff,
                                     const std::vector<jobs::TRetentionOwner>& Owners, const std::set<std::string>& Keep,
                                     const jobs::TKnownBackupSets& Known) {
  TStoreFolder folder(Options, FolderUrl);
  return jobs::PurgeFolder(folder, Cutoff, Owners, Keep, Known);
}

}  // namespace agent
