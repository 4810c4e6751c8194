#include "jobs/history/Retention.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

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

// The files of one database (of one server), by index into the candidates: the chains'
// bases are among them, the files to judge are the older ones, the later ones tell which
// older files a fork or what came after has left behind.
using TGroup = std::vector<std::size_t>;

// A file a restore would take, as far as its head tells: whole, its LSNs in order, and
// recorded alike by msdb where msdb knows its set.
bool Sound(const TRetentionCandidate& File, const TKnownBackupSets& Known) {
  const TBackupDescription& h = *File.Header;
  if (!File.Whole || !HasLSNs(h) || CompareLSN(h.FirstLSN, h.LastLSN) > 0) return false;
  if (h.BackupType != "L" && (CompareLSN(h.CheckpointLSN, h.FirstLSN) < 0 || CompareLSN(h.CheckpointLSN, h.LastLSN) > 0))
    return false;
  const auto known = Known.find(UpperText(h.BackupSetUUID));
  if (known == Known.end()) return true;
  const TBackupDescription& m = known->second;
  return m.BackupType == h.BackupType && CompareLSN(m.FirstLSN, h.FirstLSN) == 0 && CompareLSN(m.LastLSN, h.LastLSN) == 0 &&
         CompareLSN(m.CheckpointLSN, h.CheckpointLSN) == 0 && CompareLSN(m.DatabaseBackupLSN, h.DatabaseBackupLSN) == 0;
}

bool Spans(const TBackupDescription& h) { return !h.FirstForkGUID.empty() && h.FirstForkGUID != h.LastForkGUID; }

// Whether Later, a backup that began after Earlier, shows that the database has left
// Earlier's path: on Earlier's fork (or where forks are not known) it ends before Earlier
// ends, or it begins a new fork before Earlier's end. A backup of another fork tells
// nothing here, as LSNs start over on each fork.
bool LeavesBehind(const TBackupDescription& Later, const TBackupDescription& Earlier) {
  const bool forksKnown = !Later.FirstForkGUID.empty() && !Earlier.LastForkGUID.empty();
  if (forksKnown && Later.FirstForkGUID != Earlier.LastForkGUID) return false;
  if (CompareLSN(Later.LastLSN, Earlier.LastLSN) < 0) return true;
  return Spans(Later) && CompareLSN(Later.FirstLSN, Earlier.LastLSN) < 0;
}

// The newest of Group's files that Fits, by start time and then last LSN; npos when none.
template <typename Fits>
std::size_t NewestOf(const std::vector<TRetentionCandidate>& Files, const TGroup& Group, Fits fits) {
  std::size_t best = std::string::npos;
  for (std::size_t i : Group) {
    const TBackupDescription& h = *Files[i].Header;
    if (!fits(i, h)) continue;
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
                const TKnownBackupSets& Known, std::map<std::size_t, TRetentionDecision>& Verdicts) {
  const auto old = [&](std::size_t i) { return Files[i].WrittenTime < Cutoff && Files[i].Header->StartTime < Cutoff; };
  std::set<std::size_t> sound, onPath;
  for (std::size_t i : Group)
    if (Sound(Files[i], Known)) sound.insert(i);
  for (std::size_t i : sound) {
    const TBackupDescription& h = *Files[i].Header;
    const bool leftBehind = std::any_of(sound.begin(), sound.end(), [&](std::size_t j) {
      return Files[j].Header->StartTime > h.StartTime && LeavesBehind(*Files[j].Header, h);
    });
    if (!leftBehind) onPath.insert(i);
  }
  const auto usable = [&](std::size_t i, const TBackupDescription& h) {
    return onPath.contains(i) && h.StartTime <= Cutoff;
  };
  // The chains into the window continue from the newest backup by the cut-off, which rests
  // on one full backup: its own or the one its differential base names.
  const std::size_t anchor = NewestOf(Files, Group, [&](std::size_t i, const TBackupDescription& h) {
    return usable(i, h) && h.BackupType != "F";
  });
  std::size_t full = std::string::npos;
  if (anchor != std::string::npos) {
    const TBackupDescription& a = *Files[anchor].Header;
    full = a.BackupType == "D" ? anchor : NewestOf(Files, Group, [&](std::size_t i, const TBackupDescription& h) {
      return usable(i, h) && h.BackupType == "D" && CompareLSN(h.CheckpointLSN, a.DatabaseBackupLSN) == 0;
    });
  }
  if (full == std::string::npos) {
    for (std::size_t i : Group)
      if (old(i)) Verdicts[i].Verdict = TRetentionVerdict::KeepNoFull;
    return;
  }
  const TBackupDescription& f = *Files[full].Header;
  const std::size_t differential = NewestOf(Files, Group, [&](std::size_t i, const TBackupDescription& h) {
    return usable(i, h) && h.BackupType == "I" && h.StartTime >= f.StartTime &&
           CompareLSN(h.DatabaseBackupLSN, f.CheckpointLSN) == 0;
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
    } else if (!sound.contains(i)) {
      verdict = TRetentionVerdict::KeepUnverified;
    } else if (!onPath.contains(i)) {
      verdict = TRetentionVerdict::Delete;  // a path the database has left
    } else if (h.BackupType == "L" && CompareLSN(h.LastLSN, base.LastLSN) > 0) {
      verdict = TRetentionVerdict::KeepLog;
    } else if (h.BackupType == "F" && h.StartTime > f.StartTime) {
      verdict = TRetentionVerdict::KeepFileGroup;
    }
    if (verdict != TRetentionVerdict::Delete)
      Verdicts[i] = TRetentionDecision{{}, verdict, {}, TRetentionRule::None, {}};
    else if (!onPath.contains(i))
      Verdicts[i] = TRetentionDecision{{}, verdict, {}, TRetentionRule::LeftPath, Files[full].Name};
    else
      Verdicts[i] = DeletionOf(h.BackupType, Files[full].Name, Files[baseIndex].Name);
  }
}

// A local folder's backup files, read through the descriptor each was opened with.
class TLocalBackupFolder final : public TBackupFolder {
 public:
  explicit TLocalBackupFolder(std::string Folder) : FFolder(std::move(Folder)) {}

  std::vector<TEntry> List() override {
    namespace fs = std::filesystem;
    std::vector<TEntry> entries;
    std::error_code error;
    for (fs::directory_iterator it{fs::path(FFolder), error}; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::directory_entry& entry = *it;
      std::error_code entryError;
      if (!entry.is_regular_file(entryError) || entry.is_symlink(entryError)) continue;
      if (!IsBackupFileName(entry.path().filename().string())) continue;
      const fs::file_time_type written = entry.last_write_time(entryError);
      if (entryError) continue;
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
      entries.push_back({entry.path().string(), LocalDayNumber(seconds)});
    }
    return entries;
  }

  std::unique_ptr<codec::TBlockSource> Open(const std::string& Name) override {
    int code = 0;
    std::string message;
    std::unique_ptr<codec::TBlockSource> source = codec::OpenAkbFileSource(Name, code, message);
    if (!source) throw std::runtime_error(message);
    return source;
  }

  void Remove(const std::string& Name) override {
    std::error_code error;
    std::filesystem::remove(Name, error);
    if (error) throw std::system_error(error);
  }

 private:
  std::string FFolder;
};

// The candidate Entry is: its head read, and, when the head names a database of Owners,
// whether the file is whole. One open: the bytes judged are those of one file.
TRetentionCandidate CandidateOf(TBackupFolder& Folder, const TBackupFolder::TEntry& Entry,
                                const std::vector<TRetentionOwner>& Owners) {
  TRetentionCandidate candidate{Entry.Name, Entry.WrittenTime, std::nullopt, false};
  try {
    const std::unique_ptr<codec::TBlockSource> source = Folder.Open(Entry.Name);
    candidate.Header = ReadBackupHead(*source);
    // Only the purge's own databases are judged further: other files get no decision.
    if (candidate.Header && std::any_of(Owners.begin(), Owners.end(), [&](const TRetentionOwner& o) { return Owns(o, *candidate.Header); }))
      candidate.Whole = codec::AkbChunksReachEnd(*source);
  } catch (const std::exception&) {
    // kept as unreadable
  }
  return candidate;
}

}  // namespace

std::optional<TBackupDescription> ReadBackupHead(std::span<const std::uint8_t> Head) {
  if (Head.size() < kBackupHeadSize) return std::nullopt;
  const codec::TAKBHeader header = codec::TAKBHeader::Load(Head.data());
  if (std::memcmp(header.Signature, "AKBF", 4) != 0) return std::nullopt;
  if (header.DescriptionSize <= 0 || header.DescriptionSize > codec::kAkbDescriptionSize) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(Head.data()) + codec::kAkbHeaderSize;
  std::size_t size = static_cast<std::size_t>(header.DescriptionSize);
  while (size > 0 && text[size - 1] == '\0') --size;  // optional fields may follow a zero byte inside it
  const std::string description(text, size);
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
                             double Cutoff, const TKnownBackupSets& Known) {
  std::map<std::size_t, TRetentionDecision> verdicts;
  std::map<std::string, TGroup> groups;  // by database and server, in upper case
  for (std::size_t i = 0; i < Files.size(); ++i) {
    const TRetentionCandidate& file = Files[i];
    if (!file.Header) {
      if (file.WrittenTime < Cutoff) verdicts[i].Verdict = TRetentionVerdict::KeepUnreadable;
      continue;
    }
    const TBackupDescription& h = *file.Header;
    if (std::none_of(Owners.begin(), Owners.end(), [&](const TRetentionOwner& o) { return Owns(o, h); })) continue;
    groups[UpperText(h.DatabaseName) + '*' + UpperText(h.ServerName)].push_back(i);
  }
  for (const auto& [key, group] : groups) JudgeGroup(Files, group, Cutoff, Known, verdicts);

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

std::optional<TBackupDescription> ReadBackupHead(codec::TBlockSource& Source) {
  std::uint8_t head[kBackupHeadSize];
  try {
    const std::int64_t got = Source.ReadAt(head, sizeof head, 0);
    return ReadBackupHead({head, static_cast<std::size_t>(std::max<std::int64_t>(got, 0))});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<TBackupDescription> ReadBackupFileHead(const std::string& Path) {
  std::uint8_t head[kBackupHeadSize];
  std::ifstream in(Path, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  return ReadBackupHead({head, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0))});
}

TRetentionPlan PurgeFolder(TBackupFolder& Folder, double Cutoff, const std::vector<TRetentionOwner>& Owners,
                           const std::set<std::string>& Keep, const TKnownBackupSets& Known) {
  // Every head is read: a backup that started by the cut-off but ended after it may be the
  // base of the window's chains, and a later backup may show an older one left behind.
  std::vector<TRetentionCandidate> candidates;
  for (const TBackupFolder::TEntry& entry : Folder.List())
    if (!Keep.contains(entry.Name)) candidates.push_back(CandidateOf(Folder, entry, Owners));

  TRetentionPlan plan = PlanRetention(candidates, Owners, Cutoff, Known);
  for (TRetentionDecision& decision : plan.Decisions) {
    if (decision.Verdict != TRetentionVerdict::Delete) continue;
    try {
      Folder.Remove(decision.Name);
    } catch (const std::exception& error) {
      decision.Verdict = TRetentionVerdict::NotDeleted;
      decision.Detail = error.what();
    }
  }
  return plan;
}

TRetentionPlan PurgeBackupFolder(const std::string& Folder, double Cutoff, const std::vector<TRetentionOwner>& Owners,
                                 const std::set<std::string>& Keep, const TKnownBackupSets& Known) {
  if (Folder.empty()) return {};  // never a guess at which folder was meant
  TLocalBackupFolder folder(Folder);
  return PurgeFolder(folder, Cutoff, Owners, Keep, Known);
}

}  // namespace jobs
