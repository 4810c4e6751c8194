#include "jobs/history/Retention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "jobs/history/LogStorage.h"
#include "jobs/history/tests/RetentionFixture.h"
#include "jobs/util/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using jobs::TRetentionVerdict;
using retention_fixture::Backup;
using retention_fixture::kHour;

constexpr double kStart = 46000;  // a midnight

std::vector<jobs::TRetentionCandidate> Candidates(const std::vector<Backup>& Backups) {
  std::vector<jobs::TRetentionCandidate> files;
  for (const Backup& b : Backups) files.push_back({b.Name, b.Time() + kHour / 60, b.Header});
  return files;
}

std::map<std::string, TRetentionVerdict> Verdicts(const jobs::TRetentionPlan& Plan) {
  std::map<std::string, TRetentionVerdict> verdicts;
  for (const auto& d : Plan.Decisions) verdicts[d.Name] = d.Verdict;
  return verdicts;
}

const Backup& Named(const std::vector<Backup>& Backups, const char* Type, double Time) {
  for (const Backup& b : Backups)
    if (b.Header.BackupType == Type && std::abs(b.Time() - Time) < 1e-6) return b;
  throw std::runtime_error("no such backup");
}

TEST(ReadBackupHead, ReadsTheDescriptionOfAWrittenFileAndNothingElse) {
  const Backup backup = retention_fixture::History("Sales", "HOST", kStart, 1)[3];
  std::vector<std::uint8_t> bytes = retention_fixture::FileBytes(backup.Header);
  ASSERT_GE(bytes.size(), jobs::kBackupHeadSize);
  const auto read = jobs::ReadBackupHead(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->DatabaseName, "Sales");
  EXPECT_EQ(read->BackupType, "L");
  EXPECT_EQ(read->LastLSN, backup.Header.LastLSN);
  EXPECT_NEAR(read->StartTime, backup.Time(), 1e-7);

  EXPECT_FALSE(jobs::ReadBackupHead({bytes.data(), jobs::kBackupHeadSize - 1}));  // cut short
  std::vector<std::uint8_t> unset = bytes;
  std::fill(unset.begin() + 128, unset.begin() + 428, 0);  // a backup that never finished
  EXPECT_FALSE(jobs::ReadBackupHead(unset));
  std::vector<std::uint8_t> foreign = bytes;
  foreign[0] = 'X';
  EXPECT_FALSE(jobs::ReadBackupHead(foreign));
  std::vector<std::uint8_t> badTime = bytes;
  badTime[130] = 'x';
  EXPECT_FALSE(jobs::ReadBackupHead(badTime));
}

// An hourly log job that keeps 24 hours, two days after its weekly full and a day after
// a differential: the differential and the logs since stay, the full it rests on too.
TEST(PlanRetention, KeepsTheBaseOfTheWindowsChainsAndDeletesWhatNoChainNeeds) {
  const std::vector<Backup> sales = retention_fixture::History("Sales", "HOST", kStart, 10);
  const double cutoff = kStart + 8.5 + kHour / 2;  // day 8 at 12:30; the full of day 7, the differential of day 8
  std::vector<jobs::TRetentionCandidate> files = Candidates(sales);
  const auto verdicts = Verdicts(jobs::PlanRetention(files, {{"SALES", "host"}}, cutoff));

  EXPECT_EQ(verdicts.at(Named(sales, "D", kStart + 7).Name), TRetentionVerdict::KeepFull);
  EXPECT_EQ(verdicts.at(Named(sales, "I", kStart + 8).Name), TRetentionVerdict::KeepDifferential);
  EXPECT_EQ(verdicts.at(Named(sales, "L", kStart + 8 + kHour).Name), TRetentionVerdict::KeepLog);
  EXPECT_EQ(verdicts.at(Named(sales, "L", kStart + 8 + 12 * kHour).Name), TRetentionVerdict::KeepLog);
  EXPECT_EQ(verdicts.at(Named(sales, "D", kStart).Name), TRetentionVerdict::Delete);
  EXPECT_EQ(verdicts.at(Named(sales, "L", kStart + 7 + 23 * kHour).Name), TRetentionVerdict::Delete);
  EXPECT_FALSE(verdicts.contains(Named(sales, "L", kStart + 8 + 13 * kHour).Name)) << "inside the window";
  int kept = 0;
  for (const auto& [name, verdict] : verdicts) kept += verdict != TRetentionVerdict::Delete ? 1 : 0;
  EXPECT_EQ(kept, 2 + 12);  // the full, the differential and the logs of 01:00 to 12:00
}

TEST(PlanRetention, TouchesOnlyItsOwnersAndKeepsWhatItCannotPlace) {
  const double cutoff = kStart + 20;
  const std::vector<Backup> sales = retention_fixture::History("Sales", "HOST", kStart, 3);
  const std::vector<Backup> elsewhere = retention_fixture::History("Sales", "OTHER", kStart, 3);
  const std::vector<Backup> stock = retention_fixture::History("Stock", "HOST", kStart, 3);
  std::vector<jobs::TRetentionCandidate> files = Candidates(sales);
  for (const auto* other : {&elsewhere, &stock})
    for (const Backup& b : *other) files.push_back({"other-" + b.Name, b.Time(), b.Header});
  files.push_back({"unreadable.akb", kStart, std::nullopt});
  files.push_back({"unreadable-but-new.akb", cutoff, std::nullopt});
  jobs::TBackupDescription noLSN = sales.back().Header;
  noLSN.LastLSN = "0";
  files.push_back({"no-lsn.akb", kStart + 2.9, noLSN});

  const auto verdicts = Verdicts(jobs::PlanRetention(files, {{"Sales", "HOST"}}, cutoff));
  for (const auto& [name, verdict] : verdicts) EXPECT_NE(name.rfind("other-", 0), 0u) << name;
  EXPECT_EQ(verdicts.at("unreadable.akb"), TRetentionVerdict::KeepUnreadable);
  EXPECT_FALSE(verdicts.contains("unreadable-but-new.akb"));
  EXPECT_EQ(verdicts.at("no-lsn.akb"), TRetentionVerdict::KeepNoLSN);

  // Without a full backup before the cut-off the chain's base is not in the folder.
  std::vector<Backup> logsOnly;
  for (const Backup& b : sales)
    if (b.Header.BackupType == "L") logsOnly.push_back(b);
  for (const auto& [name, verdict] : Verdicts(jobs::PlanRetention(Candidates(logsOnly), {{"Sales", ""}}, cutoff)))
    EXPECT_EQ(verdict, TRetentionVerdict::KeepNoFull) << name;
}

// A backup started before the cut-off but written after it, or the other way round, is
// inside the window.
TEST(PlanRetention, EitherTimeInsideTheWindowKeepsAFile) {
  const std::vector<Backup> sales = retention_fixture::History("Sales", "HOST", kStart, 8);
  std::vector<jobs::TRetentionCandidate> files = Candidates(sales);
  files[0].WrittenTime = kStart + 30;  // the first full, copied in later
  const auto verdicts = Verdicts(jobs::PlanRetention(files, {{"Sales", "HOST"}}, kStart + 7.5));
  EXPECT_FALSE(verdicts.contains(files[0].Name));
  EXPECT_EQ(verdicts.at(files[1].Name), TRetentionVerdict::Delete);
}

std::vector<Backup> Present(const fs::path& Folder, const std::vector<Backup>& Written) {
  std::vector<Backup> present;
  for (const Backup& b : Written)
    if (fs::exists(Folder / b.Name)) present.push_back(b);
  return present;
}

// A month of weekly fulls, daily differentials and hourly logs of two databases in one
// folder, purged every few hours as it grows: after each purge every hour of the window
// can be restored to, every older file left is needed for that, and the other database
// keeps all its files.
TEST(PurgeBackupFolder, AMonthOfBackupsKeepsEveryPointOfTheWindowAndNothingElse) {
  TempFolder tmp;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double start = std::floor(jobs::LocalDayNumber(now)) - 31;
  const std::vector<Backup> sales = retention_fixture::History("Sales", "HOST", start, 30);
  const std::vector<Backup> stock = retention_fixture::History("Stock", "HOST", start, 30);
  for (const double window : {1.0, 2.5}) {
    std::size_t nextSales = 0, nextStock = 0;
    for (const auto& entry : fs::directory_iterator(tmp.path())) fs::remove(entry.path());
    for (double at = start + 3; at < start + 30; at += 11 * kHour) {
      for (; nextSales < sales.size() && sales[nextSales].Time() <= at; ++nextSales) retention_fixture::WriteBackupFile(tmp.path(), sales[nextSales]);
      for (; nextStock < stock.size() && stock[nextStock].Time() <= at; ++nextStock) retention_fixture::WriteBackupFile(tmp.path(), stock[nextStock]);
      const double cutoff = at - window;
      const jobs::TRetentionPlan plan = jobs::PurgeBackupFolder(tmp.path().string(), cutoff, {{"sales", "HOST"}});
      for (const auto& d : plan.Decisions) ASSERT_NE(d.Verdict, TRetentionVerdict::NotDeleted) << d.Name << d.Detail;

      const std::vector<Backup> left = Present(tmp.path(), {sales.begin(), sales.begin() + nextSales});
      const std::vector<Backup> stockLeft = Present(tmp.path(), {stock.begin(), stock.begin() + nextStock});
      ASSERT_EQ(stockLeft.size(), nextStock) << "at " << at - start;
      if (cutoff < start) continue;  // the first full backup is inside the window
      double last = 0;  // no point after the newest log backup can be reached
      for (std::size_t i = 0; i < nextSales; ++i)
        if (sales[i].Header.BackupType == "L") last = sales[i].Time();
      for (double point = cutoff; point <= last; point += kHour)
        ASSERT_TRUE(retention_fixture::Restores(left, point)) << "at " << at - start << ", point " << point - start;
      // Every older file left is one that some point of the window needs.
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i].Time() >= cutoff) continue;
        std::vector<Backup> without = left;
        without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
        bool needed = false;
        for (double point = cutoff; point <= last && !needed; point += kHour)
          needed = !retention_fixture::Restores(without, point);
        ASSERT_TRUE(needed) << left[i].Name << " at " << at - start;
      }
    }
  }
}

TEST(PurgeBackupFolder, LooksOnlyAtBackupFilesDirectlyInTheFolder) {
  TempFolder tmp;
  const auto& dir = tmp.path();
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double today = jobs::LocalDayNumber(now);
  std::vector<Backup> sales = retention_fixture::History("Sales", "HOST", std::floor(today) - 20, 8, 12);
  fs::create_directory(dir / "sub.akb");
  fs::create_directory(dir / "inner");
  for (const Backup& b : sales) retention_fixture::WriteBackupFile(dir, b);
  const Backup& oldFull = sales.front();
  for (const char* copy : {"inner/copy.akb", "copy.bak", "copy.akb.tmp"}) fs::copy_file(dir / oldFull.Name, dir / copy);
  fs::rename(dir / oldFull.Name, dir / "UPPER.AKB");
  fs::create_symlink(dir / "UPPER.AKB", dir / "link.akb");

  const jobs::TRetentionPlan plan = jobs::PurgeBackupFolder(dir.string(), today - 2, {{"Sales", "HOST"}});
  EXPECT_FALSE(fs::exists(dir / "UPPER.AKB"));
  for (const char* kept : {"inner/copy.akb", "copy.bak", "copy.akb.tmp", "sub.akb"}) EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(dir / "link.akb"));
  EXPECT_FALSE(plan.Decisions.empty());

  EXPECT_TRUE(jobs::PurgeBackupFolder((dir / "missing").string(), 1e9, {{"Sales", ""}}).Decisions.empty());
  EXPECT_TRUE(jobs::PurgeBackupFolder("", 1e9, {{"Sales", ""}}).Decisions.empty());
}

// Full F0, full F1, log L1, then F0 restored over the database: L2 begins a new fork at
// F0's end (its LSNs start over there), L3 follows, L4 is inside the window. The window's
// chains rest on F0 and roll forward with L2 and L3; F1 and L1 are a path the database has
// left. Told by the forks the files name, and by their LSNs where older files name none.
TEST(PlanRetention, FollowsTheForkTheDatabaseIsOn) {
  const std::string a = "AAAAAAAA-0000-0000-0000-000000000000", b = "BBBBBBBB-0000-0000-0000-000000000000";
  struct Case {
    const char* Name;
    bool Forks;  // the files name their forks
    bool Busy;   // the live fork's logs pass F1's LSNs at once
    TRetentionVerdict L1;
  };
  const std::vector<Case> cases{{"forks named", true, false, TRetentionVerdict::Delete},
                                {"forks named, LSNs past F1's", true, true, TRetentionVerdict::Delete},
                                {"no forks named", false, false, TRetentionVerdict::Delete},
                                // nothing tells L1 left behind: kept, never what the live path needs
                                {"no forks named, LSNs past F1's", false, true, TRetentionVerdict::KeepLog}};
  for (const Case& c : cases) {
    const auto backup = [&](const char* Name, const char* Type, double Day, int First, int Last, int Checkpoint, int Base,
                            const std::string& FirstFork, const std::string& LastFork) {
      Backup made{Name, {}};
      made.Header.StartTime = kStart + Day;
      made.Header.BackupType = Type;
      made.Header.BackupSetUUID = Name;
      made.Header.FirstLSN = std::to_string(First);
      made.Header.LastLSN = std::to_string(Last);
      made.Header.CheckpointLSN = std::to_string(Checkpoint);
      made.Header.DatabaseBackupLSN = std::to_string(Base);
      made.Header.DatabaseName = "Sales";
      made.Header.ServerName = "HOST";
      if (c.Forks) {
        made.Header.FirstForkGUID = FirstFork;
        made.Header.LastForkGUID = LastFork;
      }
      return made;
    };
    const int shift = c.Busy ? 200 : 0;
    const std::vector<Backup> files{backup("F0", "D", 0, 100, 101, 100, 0, a, a),
                                    backup("F1", "D", 1, 200, 201, 200, 100, a, a),
                                    backup("L1", "L", 1.1, 100, 250, 200, 200, a, a),
                                    backup("L2", "L", 1.3, 101, 130 + shift, 100, 100, a, b),
                                    backup("L3", "L", 1.4, 130 + shift, 160 + shift, 100, 100, b, b),
                                    backup("L4", "L", 3, 160 + shift, 190 + shift, 100, 100, b, b)};
    const auto verdicts = Verdicts(jobs::PlanRetention(Candidates(files), {{"Sales", "HOST"}}, kStart + 2));
    EXPECT_EQ(verdicts.at("F0"), TRetentionVerdict::KeepFull) << c.Name;
    EXPECT_EQ(verdicts.at("L2"), TRetentionVerdict::KeepLog) << c.Name;
    EXPECT_EQ(verdicts.at("L3"), TRetentionVerdict::KeepLog) << c.Name;
    EXPECT_EQ(verdicts.at("F1"), TRetentionVerdict::Delete) << c.Name;
    EXPECT_EQ(verdicts.at("L1"), c.L1) << c.Name;
    EXPECT_FALSE(verdicts.contains("L4")) << c.Name;
  }
}

// A copy of the base full's head, its start a second later and its last LSN all nines, is
// judged as a restore would judge it: a head alone is no whole file, msdb knows the set
// with other LSNs, and the logs after it end before it ends. It never becomes the base, and
// every file the real chain needs stays.
TEST(PlanRetention, AForgedHeadNeverBecomesTheBase) {
  const std::vector<Backup> sales = retention_fixture::History("Sales", "HOST", kStart, 10, 6);
  const double cutoff = kStart + 7.5;
  const Backup& full = Named(sales, "D", kStart + 7);
  const auto honest = Verdicts(jobs::PlanRetention(Candidates(sales), {{"Sales", "HOST"}}, cutoff));
  ASSERT_EQ(honest.at(full.Name), TRetentionVerdict::KeepFull);

  jobs::TBackupDescription forged = full.Header;
  forged.StartTime += 1.0 / 86400;
  forged.LastLSN = "9999999999999999999999999";
  std::string key = full.Header.BackupSetUUID;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  const jobs::TKnownBackupSets msdb{{key, full.Header}};
  struct Case {
    const char* Name;
    bool Whole;
    const jobs::TKnownBackupSets* Known;
    TRetentionVerdict Forged;
  };
  const std::vector<Case> cases{{"a head alone", false, nullptr, TRetentionVerdict::KeepUnverified},
                                {"whole, msdb knows the set", true, &msdb, TRetentionVerdict::KeepUnverified},
                                {"whole, the later logs end before it", true, nullptr, TRetentionVerdict::Delete}};
  for (const Case& c : cases) {
    std::vector<jobs::TRetentionCandidate> files = Candidates(sales);
    files.push_back({"forged.akb", forged.StartTime + kHour / 60, forged, c.Whole});
    auto verdicts = Verdicts(jobs::PlanRetention(files, {{"Sales", "HOST"}}, cutoff, c.Known ? *c.Known : jobs::TKnownBackupSets{}));
    EXPECT_EQ(verdicts.at("forged.akb"), c.Forged) << c.Name;
    verdicts.erase("forged.akb");
    EXPECT_EQ(verdicts, honest) << c.Name;
  }
}

// The same in a folder: a 428-byte head beside the month's files leaves every point of
// the window restorable, and stays itself for a person to look at.
TEST(PurgeBackupFolder, AForgedHeadInTheFolderDeletesNothingTheChainNeeds) {
  TempFolder tmp;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double start = std::floor(jobs::LocalDayNumber(now)) - 31;
  const std::vector<Backup> sales = retention_fixture::History("Sales", "HOST", start, 30, 6);
  for (const Backup& b : sales) retention_fixture::WriteBackupFile(tmp.path(), b);
  const double cutoff = start + 22.5;
  Backup full{"", {}};
  for (const Backup& b : sales)
    if (b.Header.BackupType == "D" && b.Time() <= cutoff) full = b;
  Backup forged{"zz_forged.akb", full.Header};
  forged.Header.StartTime += 1.0 / 86400;
  forged.Header.LastLSN = "9999999999999999999999999";
  retention_fixture::WriteBackupFile(tmp.path(), forged);
  fs::resize_file(tmp.path() / forged.Name, jobs::kBackupHeadSize);
  fs::last_write_time(tmp.path() / forged.Name, fs::last_write_time(tmp.path() / full.Name));

  const jobs::TRetentionPlan plan = jobs::PurgeBackupFolder(tmp.path().string(), cutoff, {{"Sales", "HOST"}});
  EXPECT_EQ(Verdicts(plan).at((tmp.path() / forged.Name).string()), TRetentionVerdict::KeepUnverified);
  EXPECT_TRUE(fs::exists(tmp.path() / full.Name));
  const std::vector<Backup> left = Present(tmp.path(), sales);
  for (double point = cutoff; point <= sales.back().Time(); point += kHour)
    ASSERT_TRUE(retention_fixture::Restores(left, point)) << "point " << point - start;
}

}  // namespace
