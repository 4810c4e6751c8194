#include "jobs/history/Retention.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "codec/AKBFile.h"
#include "jobs/history/LogStorage.h"
#include "jobs/model/RestoreFileInfo.h"
#include "platform/Text.h"

namespace jobs {

namespace {

using platform::UpperText;

bool Owns(const TRetentionOwner& Owner, const TBackupDescription& Header) {
  return platform::SameText(Owner.Database, Header.DatabaseName) &&
         (Owner.Server.empty() || platform::SameText(Owner.Server, Header.ServerName));
}

bool HasLSNs(const TBackupDescription& Header) { return CompareLSN(Header.LastLSN, "0") > 0; }

// The files of one database that started at or before the cut-off, by index into the
// candidates: the chains' bases are among them, the files to judge are the older ones.
using TGroup = std::vector<std::size_t>;

// The newest of Group's files that Fits, by start time and then last LSN; npos when none.
template <typename Fits>
std::size_t NewestOf(const std::vector<TRetentionCandidate>& Files, const TGroup& Group, Fits fits) {
  std::size_t best = std::string::npos;
  for (std::size_t i : Group) {
    const TBackupDescription& h = *Files[i].Header;
    if (!HasLSNs(h) || !fits(h)) continue;
    if (best == std::string::npos) {
      best = i;
      continue;
    }
    const TBackupDescription& b = *Files[best].Header;
    if (h.StartTime > b.StartTime || (h.StartTime == b.StartTime && CompareLSN(h.LastLSN, b.LastLSN) > 0)) best = i;
  }
  return best;
}

// The rule that lets an old file of type Type go, and the file of the chains it names.
TRetentionDecision DeletionOf(const std::string& Type, const std::string& Full, const std::string& Base) {
  if (Type == "D") return {{}, TRetentionVerdict::Delete, {}, TRetentionRule::OlderFull, Full};
  if (Type == "I") return {{}, TRetentionVerdict::Delete, {}, TRetentionRule::OtherDifferential, Base};
  if (Type == "L") return {{}, TRetentionVerdict::Delete, {}, TRetentionRule::LogBeforeBase, Base};
  return {{}, TRetentionVerdict::Delete, {}, TRetentionRule::FileGroupBeforeFull, Full};
}

// Decisions for the old files of one database (their names are set by the caller).
void JudgeGroup(const std::vector<TRetentionCandidate>& Files, const TGroup& Group, double Cutoff,
                std::map<std::size_t, TRetentionDecision>& Verdicts) {
  const auto old = [&](std::size_t i) { return Files[i].WrittenTime < Cutoff && Files[i].Header->StartTime < Cutoff; };
  const std::size_t full = NewestOf(Files, Group, [](const TBackupDescription& h) { return h.BackupType == "D"; });
  if (full == std::string::npos) {
    for (std::size_t i : Group)
      if (old(i)) Verdicts[i].Verdict = TRetentionVerdict::KeepNoFull;
    return;
  }
  const TBackupDescription& f = *Files[full].Header;
  const std::size_t differential = NewestOf(Files, Group, [&](const TBackupDescription& h) {
    return h.BackupType == "I" && h.StartTime >= f.StartTime && CompareLSN(h.DatabaseBackupLSN, f.CheckpointLSN) == 0;
  });
  const std::size_t baseIndex = differential == std::string::npos ? full : differential;
  const TBackupDescription& base = *Files[baseIndex].Header;
  for (std::size_t i : Group) {
    if (!old(i)) continue;
    const TBackupDescription& h = *Files[i].Header;
    TRetentionVerdict verdict = TRetentionVerdict::Delete;
    if (i == full) {
      verdict = TRetentionVerdict::KeepFull;
    } else if (i == differential) {
      verdict = TRetentionVerdict::KeepDifferential;
    } else if (!HasLSNs(h)) {
      verdict = TRetentionVerdict::KeepNoLSN;
    } else if (h.BackupType == "L" && CompareLSN(h.LastLSN, base.LastLSN) > 0) {
      verdict = TRetentionVerdict::KeepLog;
    } else if (h.BackupType == "F" && h.StartTime > f.StartTime) {
      verdict = TRetentionVerdict::KeepFileGroup;
    }
    Verdicts[i] = verdict == TRetentionVerdict::Delete ? DeletionOf(h.BackupType, Files[full].Name, Files[baseIndex].Name)
                                                       : TRetentionDecision{{}, verdict, {}, TRetentionRule::None, {}};
  }
}

}  // namespace

std::optional<TBackupDescription> ReadBackupHead(std::span<const std::uint8_t> Head) {
  if (Head.size() < kBackupHeadSize) return std::nullopt;
  const codec::TAKBHeader header = codec::TAKBHeader::Load(Head.data());
  if (std::memcmp(header.Signature, "AKBF", 4) != 0) return std::nullopt;
  if (header.DescriptionSize <= 0 || header.DescriptionSize > codec::kAkbDescriptionSize) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(Head.data()) + codec::kAkbHeaderSize;
  const std::string description(text, strnlen(text, static_cast<std::size_t>(header.DescriptionSize)));
  if (!description.starts_with("BHD")) return std::nullopt;  // never set: the backup did not finish
  try {
    TBackupDescription parsed = ParseBackupDescription(description);
    static const std::set<std::string> kTypes{"D", "I", "L", "F"};
    if (!kTypes.contains(parsed.BackupType) || parsed.DatabaseName.empty()) return std::nullopt;
    return parsed;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TRetentionPlan PlanRetention(const std::vector<TRetentionCandidate>& Files, const std::vector<TRetentionOwner>& Owners,
                             double Cutoff) {
  std::map<std::size_t, TRetentionDecision> verdicts;
  std::map<std::string, TGroup> groups;  // by database and server, in upper case
  for (std::size_t i = 0; i < Files.size(); ++i) {
    const TRetentionCandidate& file = Files[i];
    if (!file.Header) {
      if (file.WrittenTime < Cutoff) verdicts[i].Verdict = TRetentionVerdict::KeepUnreadable;
      continue;
    }
    const TBackupDescription& h = *file.Header;
    if (h.StartTime > Cutoff) continue;
    if (std::none_of(Owners.begin(), Owners.end(), [&](const TRetentionOwner& o) { return Owns(o, h); })) continue;
    groups[UpperText(h.DatabaseName) + '*' + UpperText(h.ServerName)].push_back(i);
  }
  for (const auto& [key, group] : groups) JudgeGroup(Files, group, Cutoff, verdicts);

  TRetentionPlan plan;
  for (auto& [index, decision] : verdicts) {
    decision.Name = Files[index].Name;
    plan.Decisions.push_back(std::move(decision));
  }
  return plan;
}

bool IsBackupFileName(const std::string& Name) {
  return Name.size() > 4 && UpperText(Name.substr(Name.size() - 4)) == ".AKB";
}

std::optional<TBackupDescription> ReadBackupFileHead(const std::string& Path) {
  std::uint8_t head[kBackupHeadSize];
  std::ifstream in(Path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return ReadBackupHead({head, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0))});
}

TRetentionPlan PurgeBackupFolder(const std::string& Folder, double Cutoff, const std::vector<TRetentionOwner>& Owners,
                                 const std::set<std::string>& Keep) {
  namespace fs = std::filesystem;
  if (Folder.empty()) return {};  // never a guess at which folder was meant
  std::vector<TRetentionCandidate> candidates;
  std::error_code error;
  for (fs::directory_iterator it{fs::path(Folder), error}; !error && it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code entryError;
    if (!entry.is_regular_file(entryError) || entry.is_symlink(entryError)) continue;
    if (!IsBackupFileName(entry.path().filename().string()) || Keep.contains(entry.path().string())) continue;
    const fs::file_time_type written = entry.last_write_time(entryError);
    if (entryError) continue;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
    // Every head is read: a backup that started by the cut-off but ended after it may be
    // the base of the window's chains.
    TRetentionCandidate candidate{entry.path().string(), LocalDayNumber(seconds), std::nullopt};
    candidate.Header = ReadBackupFileHead(entry.path().string());
    candidates.push_back(std::move(candidate));
  }

  TRetentionPlan plan = PlanRetention(candidates, Owners, Cutoff);
  for (TRetentionDecision& decision : plan.Decisions) {
    if (decision.Verdict != TRetentionVerdict::Delete) continue;
    std::error_code removeError;
    fs::remove(decision.Name, removeError);  // one gone meanwhile is gone as planned
    if (removeError) {
      decision.Verdict = TRetentionVerdict::NotDeleted;
      decision.Detail = removeError.message();
    }
  }
  return plan;
}

}  // namespace jobs
