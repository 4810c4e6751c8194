#pragma once
// The agent's list of the object store uploads it has begun and not yet completed or
// aborted: "uploads.journal" in its log folder (FORMAT.md). A backup adds its upload
// before the first part goes out and takes it off once the upload is completed or its
// abort was confirmed; what a killed agent or an unreachable store left is aborted at the
// agent's next start, so no parts stay in the store for long.
//
// Any thread: the agent's writers are serialised by a lock of this process, and each change
// replaces the file atomically. Errors: platform::FileError when the file cannot be
// written; a journal that cannot be read lists nothing.
#include <string>
#include <vector>

#include "jobs/model/Option.h"

namespace agent {

// The suffix of a staged object's key: a backup that is verified in the store uploads to
// NAME.partial, and its journal entry stays until the object took its bytes and the staged
// object is gone. The start deletes a journaled staged object with its upload.
inline constexpr const char* kStagedSuffix = ".partial";

struct TJournaledUpload {
  std::string Bucket;
  std::string Key;
  std::string UploadId;
};

void JournalUpload(const std::string& LogFolder, const TJournaledUpload& Upload);
void ForgetUpload(const std::string& LogFolder, const std::string& UploadId);
std::vector<TJournaledUpload> JournaledUploads(const std::string& LogFolder);

// Aborts Uploads (read from the journal before any backup of this run of the agent could
// add one) in the store of Options, deletes those that are staged objects, and takes off
// those the store confirmed gone; one the store does not answer for stays for the next
// start. Returns how many stay. Never throws.
int AbortJournaledUploads(const jobs::TOption& Options, const std::vector<TJournaledUpload>& Uploads);

}  // namespace agent
