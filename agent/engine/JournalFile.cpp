/*
 * Reads and writes the agent's line journals. Each field is percent-encoded with
 * objectstore::UriEncode, and the fields of a line are joined by single spaces, with an empty
 * field written as a lone "%". Writing replaces the whole file in one atomic write. Reading splits
 * each line on whitespace, decodes every field, and keeps only lines with the expected field
 * count.
 */
#include "agent/engine/JournalFile.h"

#include <sstream>
#include <stdexcept>

#include "objectstore/S3Client.h"
#include "platform/Files.h"

namespace agent {

namespace {

constexpr unsigned kJournalMode = 0600;

std::string JournalPath(const std::string& LogFolder, const char* Name) {
  return LogFolder + (LogFolder.ends_with('/') ? "" : "/") + Name;
}

// A lone "%" is the empty field, which would otherwise leave no trace between the spaces.
constexpr const char* kEmptyField = "%";

std::string DecodeField(const std::string& Text) {
  std::string field;
  if (Text == kEmptyField) return field;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '%') {
      // An escape needs two characters after its "%": with "%4" at the end, i + 2 equals the size
      // and the field is refused.
      if (i + 2 >= Text.size()) throw std::invalid_argument("a cut escape");
      field += static_cast<char>(std::stoi(Text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      field += Text[i];
    }
  }
  return field;
}

}  // namespace

std::vector<TJournalLine> ReadJournalLines(const std::string& LogFolder, const char* Name, size_t FieldCount) {
  std::vector<TJournalLine> lines;
  const std::optional<std::string> text = platform::ReadWholeFile(JournalPath(LogFolder, Name));
  if (!text) return lines;
  std::istringstream input(*text);
  for (std::string line; std::getline(input, line);) {
    std::istringstream fields(line);
    TJournalLine decoded;
    try {
      for (std::string field; fields >> field;) decoded.push_back(DecodeField(field));
    } catch (const std::exception&) {
      continue;  // not a line this agent wrote
    }
    // A line with too few or too many fields is dropped silently, as is an empty line, which has
    // no fields.
    if (decoded.size() == FieldCount) lines.push_back(std::move(decoded));
  }
  return lines;
}

void WriteJournalLines(const std::string& LogFolder, const char* Name, const std::vector<TJournalLine>& Lines) {
  std::string text;
  for (const TJournalLine& line : Lines) {
    for (size_t i = 0; i < line.size(); ++i)
      text += (i == 0 ? "" : " ") + (line[i].empty() ? std::string(kEmptyField) : objectstore::UriEncode(line[i], false));
    text += "\n";
  }
  platform::WriteFileAtomically(JournalPath(LogFolder, Name), text, kJournalMode);
}

}  // namespace agent
