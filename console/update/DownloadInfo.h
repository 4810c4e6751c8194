#pragma once
// The update information file that the update server publishes (layout in FORMAT.md):
// "Update" gives the latest version and its details, "Files" the files to download, and
// "SHA256" the digest of each and "Size" its length in bytes. Plain values; any thread.
#include <string>
#include <vector>

namespace console::update {

struct DownloadFile {
  std::string localPath;  // as written, may begin with a folder variable such as %AppData%
  std::string url;
  std::string sha256;     // lower-case hex, empty when the file has none
  long long size = -1;    // bytes; -1 when the file has none, or not a decimal number
};

struct TDownloadInfo {
  std::string version;
  std::string details;  // "||" stands for a line break
  std::vector<DownloadFile> files;  // in file order
};

// Parses the INI text: section and key names without regard to case, blanks around names
// and values trimmed, lines starting with ";" skipped.
TDownloadInfo ParseDownloadInfo(const std::string& text);

// The details with each "||" turned into a line break.
std::string DetailsText(const std::string& details);

}  // namespace console::update
