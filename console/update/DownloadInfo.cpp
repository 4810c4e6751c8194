// The update information file's INI text.
#include "console/update/DownloadInfo.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

namespace console::update {
namespace {

// Strips spaces, tabs and carriage returns from both ends, which also removes the "\r" of CRLF
// lines. A line made only of these becomes empty.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

using platform::LowerText;

// A plain decimal number of bytes; -1 for anything else.
long long ParseSize(const std::string& text) {
  // from_chars must consume the whole text, so "12 kB" and "" give -1. Overflow gives
  // result_out_of_range, which also gives -1. "-5" parses but is rejected.
  long long size = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  return error == std::errc() && end == text.data() + text.size() && size >= 0 ? size : -1;
}

}  // namespace

// Works in one pass over the lines. Digests and sizes are kept in maps and joined to the files
// only after the loop, so the SHA256 and Size sections may come before or after Files. Their keys
// must match localPath exactly, with case. For a repeated key, the later version, digest or size
// wins, while a repeated file is listed twice.
TDownloadInfo ParseDownloadInfo(const std::string& text) {
  TDownloadInfo info;
  std::map<std::string, std::string> digests;
  std::map<std::string, long long> sizes;
  std::istringstream in(text);
  std::string section;
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    // Lines in a section that matches none of the known names are read but ignored.
    if (line.front() == '[' && line.back() == ']') {
      section = LowerText(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // The line is split at the first "=", so a URL value may itself contain "=".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (section == "update" && LowerText(key) == "version") info.version = value;
    else if (section == "update" && LowerText(key) == "details") info.details = value;
    else if (section == "files") info.files.push_back({key, value, "", -1});
    else if (section == "sha256") digests[key] = LowerText(value);
    else if (section == "size") sizes[key] = ParseSize(value);
  }
  for (auto& file : info.files) {
    if (const auto digest = digests.find(file.localPath); digest != digests.end()) file.sha256 = digest->second;
    if (const auto size = sizes.find(file.localPath); size != sizes.end()) file.size = size->second;
  }
  return info;
}

// Works left to right, so "a||b" gives "a\nb" and "|||" gives "\n|": the pair is consumed first,
// and the lone bar is kept.
std::string DetailsText(const std::string& details) {
  std::string text;
  for (size_t i = 0; i < details.size(); ++i) {
    if (details.compare(i, 2, "||") == 0) {
      text += '\n';
      ++i;
    } else {
      text += details[i];
    }
  }
  return text;
}

}  // namespace console::update
