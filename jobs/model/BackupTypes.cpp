/*
 * Maps backup types to and from their letters and display names in texts::kTypeNames, and adjusts
 * backup file names. It also turns virtual device result codes into texts and picks the first
 * reason a database cannot take a kind of backup.
 */
#include "jobs/model/BackupTypes.h"

#include "jobs/server/ServerTexts.h"
#include "vdevice/tapster/Tapster.h"

namespace jobs {

namespace {

constexpr size_t kMaxNormalizedLength = 1000;

// The byte length of the first `count` UTF-8 characters of `text`.
size_t Utf8Prefix(const std::string& text, size_t count) {
  size_t position = 0;
  // Each round steps over one lead byte and then its continuation bytes (10xxxxxx). Example: for a
  // followed by é as bytes C3 A9, count 1 gives 1 and count 2 gives 3; a count past the end gives
  // the whole size.
  for (size_t characters = 0; position < text.size() && characters < count; ++characters) {
    ++position;
    while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) ++position;
  }
  return position;
}

}  // namespace

TBackupType BackupTypeFromLetter(const std::string& Letter) {
  if (Letter == texts::kTypeNames[btFull][tsLetter]) return btFull;
  if (Letter == texts::kTypeNames[btDifferential][tsLetter]) return btDifferential;
  if (Letter == texts::kTypeNames[btLog][tsLetter]) return btLog;
  // Empty text and any unmatched letter fall through to a file group.
  return btFileGroup;
}

void BackupTypeToText(int Type, int Style, std::string& Text) {
  if (Style < tsPhrase || Style > tsLetter) return;
  // Example: a type of -1 or 7 uses the file-group row.
  const int row = (Type >= btFull && Type <= btLog) ? Type : btFileGroup;
  Text = texts::kTypeNames[row][Style];
}

std::string NormalizeBackupFileName(const std::string& Name) {
  std::string result = Name;
  const size_t dot = result.find_last_of('.');
  const size_t separator = result.find_last_of("/\\:");
  // A dot counts only after the last separator: C:\dir.v2\file has none and gets the extension,
  // while file. keeps its trailing dot.
  const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
  if (!hasExtension) result += texts::kBackupExtension;
  // Only a name starting with a backslash is cut, and the limit counts UTF-8 characters after that
  // backslash, not bytes.
  if (!result.empty() && result.front() == '\\') {
    result.erase(0, 1);
    result.resize(Utf8Prefix(result, kMaxNormalizedLength));
  }
  return result;
}

std::string VirtualDeviceErrorText(int Code) {
  switch (Code) {
    case vdevice::vdCoCreateFailed: return std::string(texts::kVdCoCreateFailed);
    case vdevice::vdCreateFailed: return std::string(texts::kVdCreateFailed);
    case vdevice::vdGetConfigFailed: return std::string(texts::kVdGetConfigFailed);
    case vdevice::vdOpenDeviceFailed: return std::string(texts::kVdOpenDeviceFailed);
    case vdevice::vdTimeout: return std::string(texts::kVdTimeout);
    case vdevice::vdAborted: return std::string(texts::kVdAborted);
    default: return std::string(texts::kVdUnknown);
  }
}

std::string GetBackupExclusionReason(const TDatabaseProperties& Database, bool /*Full*/, bool Differential,
                                     bool Log, bool FileGroup) {
  const bool simple = Database.RecoveryModel == kRecoverySimple;
  const bool noFull = Database.LastFullBackup == 0;
  const struct {
    bool applies;
    std::string_view text;
  } reasons[] = {
      {Database.IsSuspect, texts::kExcludedSuspect},
      {Database.IsEmergency, texts::kExcludedEmergency},
      {Database.IsRestoring || Database.IsRecovering, texts::kExcludedRestoring},
      {Database.IsReadOnly, texts::kExcludedReadOnly},
      {noFull && Differential, texts::kExcludedNoFullForDiff},
      {noFull && Log, texts::kExcludedNoFullForLog},
      {simple && Log, texts::kExcludedSimpleForLog},
      {simple && (Differential || FileGroup), texts::kExcludedSimple},
  };
  // Reasons are checked in list order and the first one that applies wins. Example: a
  // simple-recovery database without a full backup, asked for a log backup, gets the no-full text,
  // not the simple one.
  for (const auto& reason : reasons)
    if (reason.applies) return std::string(reason.text);
  return {};
}

}  // namespace jobs
