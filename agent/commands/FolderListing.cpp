/*
 * Builds the GetDir table replies: a drive list of mounts that report capacity, a local folder
 * listing, or an object-store listing from one ListBuckets or ListObjects call. Local and store
 * listings share the FileList columns, the extension filter and the whole-KB file record, so to
 * the caller they look alike.
 */
#include "agent/commands/FolderListing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include "agent/store/ObjectStoreAccess.h"
#include "agent/reply/ReplyText.h"
#include "agent/reply/TableReply.h"
#include "jobs/util/SystemHelpers.h"
#include "objectstore/S3Client.h"
#include "objectstore/S3Url.h"
#include "platform/Files.h"

namespace agent {

namespace {

constexpr int kNameSize = 255;
constexpr int kFixedDrive = 3;

// The extension with its dot, from the name's last "."; empty when it has none.
std::string Extension(const std::string& Name) {
  // Only the text from the last dot counts: "db.full.bak" gives ".bak" and "README" gives nothing.
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos ? std::string() : Name.substr(dot);
}

bool PassesFilter(const std::string& Name, const std::string& Filter) {
  if (Filter.empty()) return true;
  const std::string extension = Extension(Name);
  // The filter is one text, not a list: both sides go through UpperCase and a match is any place
  // the extension occurs, so ".bak" passes for a filter "*.BAK;*.TRN".
  return !extension.empty() && UpperCase(Filter).find(UpperCase(extension)) != std::string::npos;
}

void WriteDriveList(pugi::xml_document& Xml) {
  pugi::xml_node root = StartTableReply(Xml, "DriveList");
  AddField(root, "name", TFieldType::Char, kNameSize);
  AddField(root, "free", TFieldType::Int);
  AddField(root, "type", TFieldType::Int);
  for (const std::string& mount : platform::MountedFileSystems()) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(mount, error);
    // A mount whose space cannot be read, or that reports zero capacity, gets no record.
    if (error || space.capacity == 0) continue;
    pugi::xml_node record = AddRecord(root);
    AddValue(record, "name", mount);
    // The free bytes come from a second space query through GetDiskFreeBytes, so they are held to
    // the int range.
    AddValue(record, "free", std::to_string(GetDiskFreeBytes(mount)));
    AddValue(record, "type", std::to_string(kFixedDrive));
  }
}

pugi::xml_node StartFileList(pugi::xml_document& Xml) {
  pugi::xml_node root = StartTableReply(Xml, "FileList");
  AddField(root, "subdirectory", TFieldType::Char, kNameSize);
  AddField(root, "size", TFieldType::Int);
  AddField(root, "file", TFieldType::Int);
  return root;
}

void AddFileRecord(pugi::xml_node Root, const std::string& Name, std::int64_t Bytes) {
  pugi::xml_node record = AddRecord(Root);
  AddValue(record, "subdirectory", Name);
  // Bytes become whole KB, held to int32: 5,000,000 bytes gives 4882, and anything from about 2
  // TiB up gives 2147483647.
  AddValue(record, "size", std::to_string(std::min<std::int64_t>(Bytes / 1024, std::numeric_limits<std::int32_t>::max())));
  AddValue(record, "file", "1");
}

void WriteFolderListing(const std::string& Folder, const std::string& Filter, bool FoldersOnly, pugi::xml_document& Xml) {
  pugi::xml_node root = StartFileList(Xml);

  const std::string folder = jobs::AddTrailingBackslash(Folder);
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // An error opening or stepping the iterator ends the loop without a throw, so an unreadable
  // folder leaves a FileList with no records.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (name.empty() || name == "." || name == "..") continue;
    std::error_code statError;
    // is_directory follows links, so a link to a folder lists as a sub-folder; a sub-folder record
    // fills only its name, and a status error counts as false.
    if (entries->is_directory(statError)) {
      AddValue(AddRecord(root), "subdirectory", name);
    } else if (!FoldersOnly && entries->is_regular_file(statError) && PassesFilter(name, Filter)) {
      AddFileRecord(root, name, jobs::GetFileSize64(folder + name));
    }
  }
}

}  // namespace

bool GetDirectoryXml(const std::string& Folder, const std::string& Filter, bool FoldersOnly, pugi::xml_document& Xml,
                     bool Listable) {
  // An empty Folder means the drive list; an unlistable one still gets the FileList header with no
  // records, not an error.
  if (Folder.empty()) WriteDriveList(Xml);
  else if (!Listable) StartFileList(Xml);
  else WriteFolderListing(Folder, Filter, FoldersOnly, Xml);
  return true;
}

void GetStoreDirectoryXml(const jobs::TOption& Options, const std::string& Url, const std::string& Filter,
                          bool FoldersOnly, pugi::xml_document& Xml) {
  objectstore::S3Client client(StoreEndpointOf(Options));
  const std::string location = Url.substr(std::string_view("s3://").size());
  if (location.find_first_not_of('/') == std::string::npos) {
    const std::vector<std::string> buckets = client.ListBuckets();
    pugi::xml_node root = StartFileList(Xml);
    for (const std::string& bucket : buckets) AddValue(AddRecord(root), "subdirectory", bucket);
    return;
  }
  objectstore::S3Url folder = objectstore::ParseS3Url(Url);
  if (!folder.key.empty() && !folder.key.ends_with('/')) folder.key += '/';
  const objectstore::ObjectListing listing = client.ListObjects(folder.bucket, folder.key, "/");
  pugi::xml_node root = StartFileList(Xml);
  for (const std::string& prefix : listing.commonPrefixes) {
    // Each common prefix is the folder key, a name and '/': with key "pre/", the prefix
    // "pre/logs/" becomes "logs".
    const std::string name = prefix.substr(folder.key.size(), prefix.size() - folder.key.size() - 1);
    if (!name.empty()) AddValue(AddRecord(root), "subdirectory", name);
  }
  if (FoldersOnly) return;
  for (const objectstore::ObjectInfo& object : listing.objects) {
    // An object whose key equals the folder key has an empty name and is skipped.
    const std::string name = object.key.substr(folder.key.size());
    if (!name.empty() && PassesFilter(name, Filter)) AddFileRecord(root, name, static_cast<std::int64_t>(object.size));
  }
}

std::int32_t GetDiskFreeBytes(const std::string& Root) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(Root, error);
  if (error) return 0;
  // With 5 GiB free this reports 2147483647; a failed query reports 0.
  return static_cast<std::int32_t>(std::min<std::uintmax_t>(space.free, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace agent
