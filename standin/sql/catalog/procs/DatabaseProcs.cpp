// sp_databases, sp_spaceused and sp_helpdb: the databases, their sizes and files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "standin/sql/catalog/procs/ProcFamilies.h"
#include "standin/sql/store/DatabaseStore.h"

namespace standin::sql::catalog {

namespace {

// "Dec 16 2026" of a datetime's text, as sp_helpdb shows the creation date.
std::string MonthDayYear(const std::string& datetime) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Text shorter than a date (10 characters) comes back unchanged. Otherwise the year is the first
  // four characters, the month sits at offset 5 and the day at offset 8.
  if (datetime.size() < 10) return datetime;
  const int month = std::atoi(datetime.substr(5, 2).c_str());
  const int day = std::atoi(datetime.substr(8, 2).c_str());
  char out[16];
  // The month is clamped to 1..12 so a malformed month still indexes kMonths. The %2d pads a
  // single-digit day with a space, which leaves two spaces after the month.
  std::snprintf(out, sizeof out, "%s %2d %s", kMonths[std::clamp(month, 1, 12) - 1], day, datetime.substr(0, 4).c_str());
  return out;
}

}  // namespace

void Databases(const ProcCall& call) {
  std::vector<std::vector<Value>> rows;
  std::vector<DatabaseEntry> databases = call.source.catalog().Databases();
  // Sorting by the lowered name makes the order ignore case.
  std::sort(databases.begin(), databases.end(),
            [](const DatabaseEntry& a, const DatabaseEntry& b) { return LowerText(a.name) < LowerText(b.name); });
  for (const DatabaseEntry& d : databases) {
    if (d.status & (kDbOffline | kDbLoading)) continue;  // no access: not shown
    int64_t pages = 0;
    // File sizes are in 8 KB pages, so DATABASE_SIZE is in KB: 128 pages give 1024.
    for (const DatabaseFile& file : d.files) pages += file.size;
    rows.push_back({T(d.name), I(pages * 8), Value::Null()});
  }
  call.out.Send({Col("DATABASE_NAME", SqlType::NVarChar, 128, false), Col("DATABASE_SIZE", SqlType::Int),
                 Col("REMARKS", SqlType::VarChar, 254)},
                rows);
}

// The database form: its size, what its data files leave unallocated, and what the data
// takes (the stand-in keeps no separate index pages).
void SpaceUsed(const ProcCall& call) {
  const DatabaseEntry& db = call.db;
  // Only the database form is supported, so any non-NULL @objname is refused with 15009.
  if (call.args.Text("@objname")) throw SqlError{15009, 16, FormatMessage(kSpaceUsedObjectUnsupported, {db.name})};
  // The entry is read again by id so that file sizes grown before the run (reads_file_sizes) are
  // seen. The call's own entry is kept when the id is no longer found.
  const DatabaseEntry current = call.source.catalog().FindDatabase(db.dbid).value_or(db);
  int64_t pages = 0, data_pages = 0, used_pages = 0;
  for (const DatabaseFile& file : current.files) {
    pages += file.size;
    // Files of group 0, which sp_helpdb shows as log only, count toward the database size but not
    // toward data or used space.
    if (file.groupid == 0) continue;
    data_pages += file.size;
    // Bytes on disk round up to whole 8192-byte pages, capped at the file's size: 10000 bytes give
    // 2 pages.
    used_pages += std::min(file.size, (DatabaseStore::FileBytes(file.filename) + 8191) / 8192);
  }
  auto megabytes = [](int64_t count) {
    char text[32];
    // Computes pages * 8 / 1024 and prints it with two decimals: 256 pages give "2.00 MB".
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(count) * 8 / 1024);
    return T(text);
  };
  call.out.Send({Col("database_name", SqlType::NVarChar, 128), Col("database_size", SqlType::VarChar, 18),
                 Col("unallocated space", SqlType::VarChar, 18)},
                {{T(current.name), megabytes(pages), megabytes(data_pages - used_pages)}});
  // Reserved and data both report the used pages, while index_size and unused are always 0 KB.
  call.out.Send({Col("reserved", SqlType::VarChar, 18), Col("data", SqlType::VarChar, 18),
                 Col("index_size", SqlType::VarChar, 18), Col("unused", SqlType::VarChar, 18)},
                {{T(Kilobytes(used_pages)), T(Kilobytes(used_pages)), T(Kilobytes(0)), T(Kilobytes(0))}});
}

void HelpDatabase(const ProcCall& call) {
  Catalog& catalog = call.source.catalog();
  const std::optional<std::string> name = call.args.Text("@dbname");
  std::optional<DatabaseEntry> only;
  if (name) {
    only = catalog.FindDatabase(*name);
    // A name that the catalog does not know fails with 15010 before any result set is sent.
    if (!only)
      throw SqlError{15010, 16, "The database '" + *name + "' does not exist. Supply a valid database name. To see available databases, use sys.databases."};
  }
  ObjectName databases_view{"master", "sys", "databases"};
  // States come from master's sys.databases in name order, and the output rows follow that order.
  // A given name only picks its own row out of them.
  auto states = call.source.Query("SELECT database_id, state_desc, is_read_only, user_access_desc, recovery_model_desc, "
                                  "compatibility_level, collation_name FROM " + call.source.ViewTable(databases_view) +
                                  " ORDER BY name");
  std::vector<std::vector<Value>> rows;
  for (const auto& s : states) {
    // Each view row is looked up in the catalog by id to get its files and creation date. An id
    // with no catalog entry is skipped.
    std::optional<DatabaseEntry> d = catalog.FindDatabase(static_cast<int>(s[0].i));
    if (!d || (only && only->dbid != d->dbid)) continue;
    int64_t pages = 0;
    for (const DatabaseFile& file : d->files) pages += file.size;
    char size[32];
    // The %10.2f format pads the number to ten characters before " MB".
    std::snprintf(size, sizeof size, "%10.2f MB", static_cast<double>(pages) * 8 / 1024);
    const bool online = s[1].s == "ONLINE";
    std::string state = "Status=" + s[1].s;
    // Only an online database gets the detailed fields; any other state shows just Status.
    if (online) {
      state += std::string(", Updateability=") + (s[2].i ? "READ_ONLY" : "READ_WRITE") + ", UserAccess=" + s[3].s +
               ", Recovery=" + s[4].s + ", Version=611, Collation=" + s[6].s +
               ", SQLSortOrder=52, IsAutoCreateStatistics, IsAutoUpdateStatistics";
    }
    // s[5], the compatibility level, passes through exactly as the view gave it.
    rows.push_back({T(d->name), T(size), T("sa"), I(d->dbid), T(MonthDayYear(d->crdate)), T(state), s[5]});
  }
  call.out.Send({Col("name", SqlType::NVarChar, 128), Col("db_size", SqlType::NVarChar, 13), Col("owner", SqlType::NVarChar, 128),
                 Col("dbid", SqlType::SmallInt), Col("created", SqlType::NVarChar, 11), Col("status", SqlType::NVarChar, 600),
                 Col("compatibility_level", SqlType::TinyInt)},
                rows);
  // The file list is a second result set and is sent only when a database was named.
  if (!only) return;
  std::vector<std::vector<Value>> files;
  for (const DatabaseFile& file : only->files) {
    std::string group;
    // The filegroup name comes from the group with the file's groupid. When no group matches, the
    // filegroup is NULL.
    for (const FileGroup& g : only->groups)
      if (g.groupid == file.groupid) group = g.name;
    const bool percent = file.status & kFileStatusPercentGrowth;
    // A negative maxsize shows as Unlimited. Growth shows as a percent when the status flag is
    // set, and otherwise as kilobytes of pages.
    files.push_back({T(file.name), I(file.fileid), T(file.filename), group.empty() ? Value::Null() : T(group),
                     T(Kilobytes(file.size)), T(file.maxsize < 0 ? "Unlimited" : Kilobytes(file.maxsize)),
                     T(percent ? std::to_string(file.growth) + "%" : Kilobytes(file.growth)),
                     T(file.groupid == 0 ? "log only" : "data only")});
  }
  call.out.Send({Col("name", SqlType::NChar, 128), Col("fileid", SqlType::SmallInt), Col("filename", SqlType::NChar, 260),
                 Col("filegroup", SqlType::NVarChar, 128), Col("size", SqlType::NVarChar, 18),
                 Col("maxsize", SqlType::NVarChar, 18), Col("growth", SqlType::NVarChar, 18), Col("usage", SqlType::VarChar, 9)},
                files);
}

}  // namespace standin::sql::catalog
