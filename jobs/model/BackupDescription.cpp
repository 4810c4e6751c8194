/*
 * Writes and reads the fixed-width description block. FormatBackupDescription puts a signature and
 * then each field at a fixed offset: values are right-aligned and blank-filled, and the name area
 * is left-aligned, with fork GUIDs after a zero byte when they fit. ParseBackupDescription slices
 * the same TField offsets and trims each value. Both directions share that offset table, so moving
 * a field changes how every existing block reads. Values are cut on UTF-8 boundaries, which keeps
 * every later field at its position.
 */
#include "jobs/model/BackupDescription.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "jobs/util/SystemHelpers.h"

namespace jobs {

namespace {

constexpr const char* kSignature = "BHD";
constexpr char kNameSeparator = '*';
constexpr std::size_t kServerNameLength = 100;

struct TField {
  std::size_t Start;  // 0-based
  std::size_t Width;
};
// Fields follow one another without gaps: 3+16=19, 19+1=20, … 190+110=300, matching
// kDescriptionSize.
constexpr TField kStartTime{3, 16};
constexpr TField kType{19, 1};
constexpr TField kUUID{20, 50};
constexpr TField kFirstLSN{70, 30};
constexpr TField kLastLSN{100, 30};
constexpr TField kCheckpointLSN{130, 30};
constexpr TField kDatabaseBackupLSN{160, 30};
constexpr TField kNames{190, 110};
constexpr TField kNamesRead{190, 100};  // the reader has always taken the first 100

// The longest prefix of at most `width` bytes that ends on a UTF-8 character boundary.
std::string CutToWidth(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  std::size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string RightAligned(const std::string& text, std::size_t width) {
  const std::string cut = CutToWidth(text, width);
  // The cut is at most width bytes, so the fill count cannot go negative.
  return std::string(width - cut.size(), ' ') + cut;
}

std::string LeftAligned(const std::string& text, std::size_t width) {
  const std::string cut = CutToWidth(text, width);
  return cut + std::string(width - cut.size(), ' ');
}

std::string StartTimeText(double value) {
  char buffer[64];
  // A five-digit day number gives 14 characters, e.g. 46000.50000000; a wider text loses its
  // trailing digits to the cut.
  std::snprintf(buffer, sizeof buffer, "%.8f", value);  // the C locale: "." as the mark
  return buffer;
}

// Blanks and control characters at both ends are not part of a value.
std::string Trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

std::string Slice(const std::string& text, TField field) {
  // substr clamps the width, so a short text yields a short slice that trims like a blank one.
  if (field.Start >= text.size()) return {};
  return text.substr(field.Start, field.Width);
}

constexpr char kForkMark = 'R';
constexpr std::size_t kGuidDigits = 32;

// The 32 hexadecimal digits of a GUID in any of its text forms, upper case; empty when
// Text is no GUID.
std::string GuidDigits(const std::string& Text) {
  std::string digits;
  for (char c : Text) {
    if (c == '{' || c == '}' || c == '-') continue;
    // One foreign character rejects the whole text rather than skipping it.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return digits.size() == kGuidDigits ? digits : std::string();
}

std::string GuidText(const std::string& Digits) {
  return Digits.substr(0, 8) + '-' + Digits.substr(8, 4) + '-' + Digits.substr(12, 4) + '-' + Digits.substr(16, 4) + '-' +
         Digits.substr(20);
}

// "R" + the last fork's digits + the first fork's when it differs; empty when unknown.
std::string ForkField(const TBackupDescription& Description) {
  const std::string last = GuidDigits(Description.LastForkGUID);
  const std::string first = GuidDigits(Description.FirstForkGUID);
  if (last.empty() || first.empty()) return {};
  // The mark plus 32 digits, or 65 characters when the forks differ.
  return kForkMark + last + (first == last ? std::string() : first);
}

void ParseForkField(const std::string& Field, TBackupDescription& Result) {
  if (Field.empty() || Field[0] != kForkMark) return;
  const std::string last = GuidDigits(Field.substr(1, kGuidDigits));
  const std::string rest = Field.substr(1 + kGuidDigits);
  // An absent second GUID means the backup began and ended on the same fork, mirroring how
  // ForkField omits it.
  const std::string first = rest.empty() ? last : GuidDigits(rest);
  if (last.empty() || first.empty()) return;
  Result.LastForkGUID = GuidText(last);
  Result.FirstForkGUID = GuidText(first);
}

}  // namespace

std::string FormatBackupDescription(const TBackupDescription& Description) {
  std::string text = kSignature;
  text += RightAligned(StartTimeText(Description.StartTime), kStartTime.Width);
  text += RightAligned(Description.BackupType, kType.Width);
  text += RightAligned(Description.BackupSetUUID, kUUID.Width);
  text += RightAligned(Description.FirstLSN, kFirstLSN.Width);
  text += RightAligned(Description.LastLSN, kLastLSN.Width);
  text += RightAligned(Description.CheckpointLSN, kCheckpointLSN.Width);
  text += RightAligned(Description.DatabaseBackupLSN, kDatabaseBackupLSN.Width);
  std::string names = CutToWidth(Description.DatabaseName + kNameSeparator + Description.ServerName, kNames.Width);
  const std::string forks = ForkField(Description);
  // With forks of 33 characters the names may take at most 76 bytes; with 65 characters, at most
  // 44. Otherwise the forks are dropped.
  if (!forks.empty() && names.size() + 1 + forks.size() <= kNames.Width) names += '\0' + forks;
  text += LeftAligned(names, kNames.Width);
  return text;
}

TBackupDescription ParseBackupDescription(const std::string& Text) {
  TBackupDescription result;
  result.StartTime = StrToFloatAnyDecimal(Trimmed(Slice(Text, kStartTime)));
  // The type is not trimmed, so a type written as empty reads back as a single blank.
  result.BackupType = Slice(Text, kType);
  result.BackupSetUUID = Trimmed(Slice(Text, kUUID));
  result.FirstLSN = Trimmed(Slice(Text, kFirstLSN));
  result.LastLSN = Trimmed(Slice(Text, kLastLSN));
  result.CheckpointLSN = Trimmed(Slice(Text, kCheckpointLSN));
  result.DatabaseBackupLSN = Trimmed(Slice(Text, kDatabaseBackupLSN));
  const std::string area = Slice(Text, kNames);
  const std::size_t end = area.find('\0');
  if (end != std::string::npos) ParseForkField(Trimmed(area.substr(end + 1)), result);
  // With no zero byte, min(npos, 100) keeps the first 100 bytes as names.
  const std::string names = area.substr(0, std::min(end, kNamesRead.Width));
  const std::size_t star = names.find(kNameSeparator);
  if (star == std::string::npos) {
    result.DatabaseName.clear();
    result.ServerName = Trimmed(names);
  } else {
    result.DatabaseName = Trimmed(names.substr(0, star));
    result.ServerName = Trimmed(names.substr(star + 1, kServerNameLength));
  }
  return result;
}

}  // namespace jobs
