#pragma once
// The GetDir reply: the machine's mounted file systems, or the contents of one folder, as a
// table reply (compact layout). Any thread.
//
// Drive list (root "DriveList"; name char 255, free int, type int): every mounted file
// system that has room for files, "/" first; "name" is its mount point, "free" its free
// bytes (held at 2147483647 when more), "type" 3 (a fixed disk; the kind of a mount is not
// told apart here). Pseudo file systems without any capacity (proc, sysfs, ...) are left out.
//
// Folder listing (root "FileList"; subdirectory char 255, size int, file int): each
// sub-folder as a record with its name only; each regular file, unless FoldersOnly, when the
// filter is empty or holds the file's extension (its last "." on; any case), with "file" 1
// and "size" in whole KB (0 when it is in use or cannot be examined). Other entries (devices,
// sockets, pipes) are not files to back up into and are never opened. A folder that cannot
// be read gives an empty "Data".
#include <pugixml.hpp>

#include <cstdint>
#include <string>

#include "jobs/model/Option.h"

namespace agent {

// Always true (the reply is the document). Listable false: Folder is listed as a folder
// that cannot be read.
bool GetDirectoryXml(const std::string& Folder, const std::string& Filter, bool FoldersOnly, pugi::xml_document& Xml,
                     bool Listable = true);

// The same folder listing ("FileList") of an s3:// location in the store of Options:
// for "s3://" each bucket as a sub-folder; below a bucket or prefix each next-level prefix
// as a sub-folder (its name without the "/") and each object directly there as a file
// (its name after the prefix, size in whole KB), under the same filter. Unlike a local
// folder, a location that cannot be listed is an error: throws objectstore::S3Error (or
// EAgentError when the options name no store) naming the cause.
void GetStoreDirectoryXml(const jobs::TOption& Options, const std::string& Url, const std::string& Filter,
                          bool FoldersOnly, pugi::xml_document& Xml);

// Free bytes of the file system holding Root, held to the range of the reply's int column;
// 0 when it cannot be examined.
std::int32_t GetDiskFreeBytes(const std::string& Root);

}  // namespace agent
