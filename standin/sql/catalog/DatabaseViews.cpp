// The views over databases and their files: sys.databases, sys.master_files,
// sys.database_files and sys.filegroups.
#include "standin/sql/catalog/ViewFamilies.h"

namespace standin::sql::catalog {
namespace {

// atoi reads only the leading digits of product_version. So "9.00.1399" gives 9 and then 90, and
// "10.50.1600" gives 10 and then 100. Any major of 8 or less gives 80, and so does text with no
// leading digits, because atoi returns 0 for it.
int CompatibilityLevel(const std::string& version) {
  const int major = std::atoi(version.c_str());
  return major <= 8 ? 80 : major == 9 ? 90 : 100;
}

// The flags are tested in priority order, so a database marked both suspect and loading reports 4.
// The result is always between 0 and 6, which is what StateDesc needs to index its table.
int StateOf(int status) {
  if (status & kDbOffline) return 6;
  if (status & kDbEmergency) return 5;
  if (status & kDbSuspect) return 4;
  if (status & kDbLoading) return 1;
  if (status & kDbRecovering) return 2;
  return 0;
}

// `state` must lie in 0..6, the range StateOf returns. Nothing here checks the bound.
const char* StateDesc(int state) {
  static const char* const kStates[] = {"ONLINE", "RESTORING", "RECOVERING", "RECOVERY_PENDING",
                                        "SUSPECT", "EMERGENCY", "OFFLINE"};
  return kStates[state];
}

Row FileRow(const DatabaseFile& f) {
  // A file in group 0 is the log. A data file reports its filegroup id as data_space_id.
  const bool log = f.groupid == 0;
  Row r;
  r["file_id"] = I(f.fileid);
  r["type"] = I(log ? 1 : 0);
  r["type_desc"] = T(log ? "LOG" : "ROWS");
  r["data_space_id"] = I(f.groupid);
  r["name"] = T(f.name);
  r["physical_name"] = T(f.filename);
  r["size"] = I(f.size);
  r["max_size"] = I(f.maxsize);
  r["growth"] = I(f.growth);
  r["is_percent_growth"] = B(f.status & kFileStatusPercentGrowth);
  return r;
}

}  // namespace

// sys.databases: every database of the server.
std::vector<Row> DatabaseRows(ViewSource& source, const std::string&, const DatabaseEntry&) {
  std::vector<Row> rows;
  // The version is read once, before the loop, so every database shows the same
  // compatibility_level.
  const std::string version = source.catalog().settings().product_version;
  for (const DatabaseEntry& d : source.catalog().Databases()) {
    Row r;
    const int state = StateOf(d.status);
    const int access = d.status & kDbSingleUser ? 1 : 0;
    // The simple-recovery bit wins over bulk-logged. With neither bit set the model is 1, which is
    // FULL.
    const int model = d.status & kDbSimpleRecovery ? 3 : d.status & kDbBulkLogged ? 2 : 1;
    r["name"] = T(d.name);
    r["database_id"] = I(d.dbid);
    r["owner_sid"] = Value::Binary(std::string(1, '\x01'));
    r["create_date"] = T(d.crdate);
    r["compatibility_level"] = I(CompatibilityLevel(version));
    r["user_access"] = I(access);
    r["user_access_desc"] = T(access ? "SINGLE_USER" : "MULTI_USER");
    r["is_read_only"] = B(d.status & kDbReadOnly);
    r["state"] = I(state);
    r["state_desc"] = T(StateDesc(state));
    r["is_in_standby"] = B(d.status & kDbStandby);
    r["recovery_model"] = I(model);
    r["recovery_model_desc"] = T(model == 3 ? "SIMPLE" : model == 2 ? "BULK_LOGGED" : "FULL");
    // These columns are set only for dbids 1, 2 and 4. Every other database gets the fallback its
    // ColumnSpec gives. For example, is_broker_enabled is true for 4, false for 1, and the
    // fallback elsewhere.
    if (d.dbid == 4 || d.dbid == 1) r["is_broker_enabled"] = B(d.dbid == 4);
    if (d.dbid == 4) r["is_trustworthy_on"] = B(true);
    if (d.dbid == 2) r["snapshot_isolation_state"] = I(0);
    rows.push_back(std::move(r));
  }
  return rows;
}

// sys.master_files: the files of every database, grown as far as they have grown.
std::vector<Row> ServerFileRows(ViewSource& source, const std::string&, const DatabaseEntry&) {
  std::vector<Row> rows;
  // The files are grown before they are read, so size shows growth up to the moment the view is
  // built.
  source.catalog().GrowFiles();
  for (const DatabaseEntry& d : source.catalog().Databases()) {
    for (const DatabaseFile& f : d.files) {
      Row r = FileRow(f);
      r["database_id"] = I(d.dbid);
      rows.push_back(std::move(r));
    }
  }
  return rows;
}

// sys.database_files and sys.filegroups: the files and groups of one database.
std::vector<Row> DatabaseFileRows(ViewSource& source, const std::string& view, const DatabaseEntry& db) {
  std::vector<Row> rows;
  if (view == "sys.database_files") {
    source.catalog().GrowFiles();
    // `db` was taken before GrowFiles ran, so the entry is looked up again to see the grown sizes.
    // If the lookup finds nothing, the entry as passed is used.
    const DatabaseEntry grown = source.catalog().FindDatabase(db.dbid).value_or(db);
    for (const DatabaseFile& f : grown.files) rows.push_back(FileRow(f));
  } else {
    // Any other view name is treated as sys.filegroups. It reads the groups of `db` as passed,
    // with no growing.
    for (const FileGroup& g : db.groups)
      rows.push_back(Row{{"name", T(g.name)}, {"data_space_id", I(g.groupid)}, {"is_default", B(g.is_default)}});
  }
  return rows;
}

}  // namespace standin::sql::catalog
