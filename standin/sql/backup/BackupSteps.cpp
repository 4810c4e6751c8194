/*
 * Helpers shared by BACKUP and RESTORE. They turn status bits and timings into text, build
 * severity-0 messages, turn a statement's device and options into a DeviceRequest, and record a
 * one-family media set in msdb's history.
 */
#include "standin/sql/backup/BackupSteps.h"

#include <cstdio>

#include "platform/Text.h"

namespace standin::sql::backup {

// The SIMPLE bit is tested first, so a status with both bits set reads SIMPLE; neither bit set
// reads FULL.
std::string RecoveryModel(int status) {
  return (status & kDbSimpleRecovery) ? "SIMPLE" : (status & kDbBulkLogged) ? "BULK_LOGGED" : "FULL";
}

std::string Fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

ServerMessage Info(int number, const std::string& text) {
  ServerMessage m;
  m.number = number;
  m.severity = 0;
  m.state = 1;
  m.text = text;
  return m;
}

DeviceRequest DeviceRequestOf(const std::string& device, std::map<std::string, Value>& options, const Catalog& catalog) {
  DeviceRequest request;
  // An instance named MSSQLSERVER (compared with SameText) is passed as the empty name, which
  // DeviceRequest takes as the default instance.
  request.instance = platform::SameText(catalog.settings().instance_name, "MSSQLSERVER") ? "" : catalog.settings().instance_name;
  request.name = device;
  // Each option is read only when present and is narrowed to 32 bits; absent ones keep the
  // DeviceRequest defaults. The open timeout always comes from the settings.
  if (options.count("BUFFERCOUNT")) request.buffer_count = static_cast<uint32_t>(ConvertValue(options["BUFFERCOUNT"], TypeName{}).i);
  if (options.count("BLOCKSIZE")) request.block_size = static_cast<uint32_t>(ConvertValue(options["BLOCKSIZE"], TypeName{}).i);
  if (options.count("MAXTRANSFERSIZE"))
    request.max_transfer_size = static_cast<uint32_t>(ConvertValue(options["MAXTRANSFERSIZE"], TypeName{}).i);
  request.open_timeout_ms = catalog.settings().device_open_timeout_ms;
  return request;
}

int64_t AddMediaSet(SqliteDb& msdb, const std::string& device, bool virtual_device, uint32_t block_size) {
  msdb.Query(
      "INSERT INTO backupmediaset (media_uuid, media_family_count, software_name, software_vendor_id, MTF_major_version, "
      "mirror_count, is_password_protected, is_compressed) VALUES (?1, 1, 'Microsoft SQL Server', 4608, 1, 1, 0, 0)",
      {Value::Text(NewGuidText())});
  // Read right after the insert, on the same connection, so the family row below points at this
  // media set.
  const int64_t media_set_id = sqlite3_last_insert_rowid(msdb.handle());
  msdb.Query("INSERT INTO backupmediafamily VALUES (?1, 1, ?2, 1, NULL, ?3, ?4, ?5, 0)",
             {Value::Int(media_set_id), Value::Text(NewGuidText()), Value::Text(device), Value::Int(virtual_device ? 7 : 2),
              Value::Int(block_size)});
  return media_set_id;
}

}  // namespace standin::sql::backup
