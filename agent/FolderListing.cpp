/*
 * Builds the folder browser's table replies in the Structure/Data layout of TableReply. An empty
 * folder yields the mounted file systems with their free space. Any other folder yields its
 * subfolders and, unless only folders are asked for, the files that pass the extension filter.
 * Sizes are clamped to fit a 32-bit int column.
 */
#include "agent/FolderListing.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include "agent/ReplyText.h"
#include "agent/TableReply.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/Files.h"

namespace agent {

namespace {

constexpr int kNameSize = 255;
// Every listed mount gets this same type value, whatever its file system.
constexpr int kFixedDrive = 3;

// The extension with its dot, from the name's last "."; empty when it has none.
std::string Extension(const std::string& Name) {
  const size_t dot = Name.rfind('.');
  return dot == std::string::npos ? std::string() : Name.substr(dot);
}

bool PassesFilter(const std::string& Name, const std::string& Filter) {
  if (Filter.empty()) return true;
  const std::string extension = Extension(Name);
  // Filter is searched as text, ignoring case, for the extension with its dot. With Filter
  // "*.akb;*.bak", "x.AKB" gives ".AKB", which is found, so it passes. A name with no dot never
  // passes a non-empty filter.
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
    // Mounts whose space cannot be read, or that report zero capacity, are left out.
    if (error || space.capacity == 0) continue;
    pugi::xml_node record = AddRecord(root);
    AddValue(record, "name", mount);
    AddValue(record, "free", std::to_string(GetDiskFreeBytes(mount)));
    AddValue(record, "type", std::to_string(kFixedDrive));
  }
}

void WriteFolderListing(const std::string& Folder, const std::string& Filter, bool FoldersOnly, pugi::xml_document& Xml) {
  pugi::xml_node root = StartTableReply(Xml, "FileList");
  AddField(root, "subdirectory", TFieldType::Char, kNameSize);
  AddField(root, "size", TFieldType::Int);
  AddField(root, "file", TFieldType::Int);

  const std::string folder = jobs::AddTrailingBackslash(Folder);
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A failed open or a failed step ends the listing quietly and keeps the records gathered so far.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    if (name.empty() || name == "." || name == "..") continue;
    std::error_code statError;
    // Directories are listed whatever FoldersOnly and Filter say; their record carries only the
    // name.
    if (entries->is_directory(statError)) {
      AddValue(AddRecord(root), "subdirectory", name);
    } else if (!FoldersOnly && entries->is_regular_file(statError) && PassesFilter(name, Filter)) {
      pugi::xml_node record = AddRecord(root);
      AddValue(record, "subdirectory", name);
      // Whole kibibytes, rounded down and capped at INT32_MAX.
      const std::int64_t sizeKB = jobs::GetFileSize64(folder + name) / 1024;
      AddValue(record, "size", std::to_string(std::min<std::int64_t>(sizeKB, std::numeric_limits<std::int32_t>::max())));
      AddValue(record, "file", "1");
    }
  }
}

}  // namespace

bool GetDirectoryXml(const std::string& Folder, const std::string& Filter, bool FoldersOnly, pugi::xml_document& Xml) {
  if (Folder.empty()) WriteDriveList(Xml);
  else WriteFolderListing(Folder, Filter, FoldersOnly, Xml);
  return true;
}

std::int32_t GetDiskFreeBytes(const std::string& Root) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(Root, error);
  if (error) return 0;
  // Free space is capped at INT32_MAX bytes, so any volume with 2 GiB or more free reports
  // 2147483647. An error reports 0.
  return static_cast<std::int32_t>(std::min<std::uintmax_t>(space.free, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace agent
