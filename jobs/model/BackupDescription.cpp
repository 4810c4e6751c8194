#include "jobs/model/BackupDescription.h"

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
  return std::string(width - cut.size(), ' ') + cut;
}

std::string LeftAligned(const std::string& text, std::size_t width) {
  const std::string cut = CutToWidth(text, width);
  return cut + std::string(width - cut.size(), ' ');
}

std::string StartTimeText(double value) {
  char buffer[64];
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
  if (field.Start >= text.size()) return {};
  return text.substr(field.Start, field.Width);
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
  text += LeftAligned(Description.DatabaseName + kNameSeparator + Description.ServerName, kNames.Width);
  return text;
}

TBackupDescription ParseBackupDescription(const std::string& Text) {
  TBackupDescription result;
  result.StartTime = StrToFloatAnyDecimal(Trimmed(Slice(Text, kStartTime)));
  result.BackupType = Slice(Text, kType);
  result.BackupSetUUID = Trimmed(Slice(Text, kUUID));
  result.FirstLSN = Trimmed(Slice(Text, kFirstLSN));
  result.LastLSN = Trimmed(Slice(Text, kLastLSN));
  result.CheckpointLSN = Trimmed(Slice(Text, kCheckpointLSN));
  result.DatabaseBackupLSN = Trimmed(Slice(Text, kDatabaseBackupLSN));
  const std::string names = Slice(Text, kNamesRead);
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
