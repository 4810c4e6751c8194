/*
 * Converts between TDataInfo and the fixed-column message text, and makes and reads the command
 * ids carried in a record trailer. Counting from zero, positions 0-39 hold the sender's pipe,
 * 40-43 the code, 44 the kind, 45 the last-piece flag, and 46 onward the payload. ToText writes
 * everything from position 40 on, and FormatSenderField writes the part before it. FromText reads
 * all the fields back and hands command payloads to ParseCommandText.
 */
#include "pipes/DataInfo.h"

#include <cctype>
#include <cstdio>

#include "platform/Guid.h"

namespace pipes {
namespace {

constexpr size_t kCodeStart = 40;
constexpr size_t kCodeWidth = 4;
constexpr size_t kKindStart = 44;
constexpr size_t kLastStart = 45;
constexpr const char* kIdTag = "ID";  // then the command id's digits

std::string Field(const std::string& text, size_t start, size_t width) {
  // A start past the end gives "", and substr clamps the width. So a 43-character text yields a
  // three-character code field.
  return start < text.size() ? text.substr(start, width) : std::string();
}

// Blanks and control characters off both ends.
std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// A decimal integer with leading blanks allowed and nothing after its digits.
bool ParseCode(const std::string& field, int* value) {
  // "  -12" gives -12, while " ", "-" and "12 " are refused: no digit after the sign, or a
  // non-digit after the digits.
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  if (i == field.size()) return false;
  int result = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    result = result * 10 + (field[i] - '0');
  }
  *value = negative ? -result : result;
  return true;
}

}  // namespace

std::string NewCommandId() {
  std::string id;
  // Keeps only the hex digits of the GUID string and drops any separators.
  for (char c : platform::NewGuidString())
    if (std::isxdigit(static_cast<unsigned char>(c))) id += c;
  return id;
}

std::string IdTrailer(const std::string& id) { return kIdTag + id; }

std::string IdOfTrailer(const std::string& trailer) {
  const std::string tag = kIdTag;
  // Needs "ID" followed by at least 32 characters; anything after the 32nd is ignored, and a
  // non-hex character among them gives "".
  if (trailer.size() < tag.size() + CommandIdWidth || trailer.compare(0, tag.size(), tag) != 0) return std::string();
  const std::string id = trailer.substr(tag.size(), CommandIdWidth);
  for (char c : id)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
  return id;
}

std::string FormatSenderField(const std::string& name) {
  // Names of 40 characters or more come back unpadded.
  return name.size() >= SenderFieldWidth ? name : std::string(SenderFieldWidth - name.size(), ' ') + name;
}

bool TDataInfo::FromText(const std::string& text) {
  const std::string kind = Field(text, kKindStart, 1);
  if (!ParseCode(Field(text, kCodeStart, kCodeWidth), &FCode) || kind.size() != 1 ||
      kind[0] < '0' || kind[0] > '9')
    return false;
  FSender = Trim(Field(text, 0, SenderFieldWidth));
  // Any digit 0-9 is taken as the kind.
  FKind = static_cast<uint8_t>(kind[0] - '0');
  // Only exactly "1" marks the last piece; a missing flag reads as false.
  FLast = Field(text, kLastStart, 1) == "1";
  const std::string payload = Field(text, MessageHeaderWidth, std::string::npos);
  if (FKind == mkCommand) {
    ParseCommand(payload);
  } else {
    FData = payload;
    FCommand = ciNone;
  }
  FParamCount = 0;
  FDone = false;
  return true;
}

std::string TDataInfo::ToText() const {
  char header[32];
  // "%4d" right-aligns the code: code -5 with kind 1 on a last piece gives "  -511".
  std::snprintf(header, sizeof header, "%4d%1d%1d", FCode, FKind, FLast ? 1 : 0);
  return header + FData;
}

void TDataInfo::ParseCommand(const std::string& text) {
  FData = text;
  FCommand = ParseCommandText(text, FParams);
  FParamCount = 0;
}

void TDataInfo::Assign(const TDataInfo& source) { *this = source; }

TDataInfo* TRreceivedList::Add() {
  // Held by unique_ptr, so the item keeps its address while the vector grows.
  FItems.push_back(std::make_unique<TDataInfo>());
  return FItems.back().get();
}

void TRreceivedList::Clear() { FItems.clear(); }

}  // namespace pipes
