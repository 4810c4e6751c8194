#include "standin/sql/msdb/MsdbSchema.h"

namespace standin::sql {

// Text columns compare without regard to case, as under SQL Server's default collation.
const char* const kMsdbSchema = R"SQL(
CREATE TABLE backupmediaset (
  media_set_id INTEGER PRIMARY KEY AUTOINCREMENT, media_uuid uniqueidentifier, media_family_count tinyint,
  name nvarchar(128) COLLATE NOCASE, description nvarchar(255), software_name nvarchar(128),
  software_vendor_id int, MTF_major_version tinyint, mirror_count tinyint, is_password_protected bit,
  is_compressed bit);
CREATE TABLE backupmediafamily (
  media_set_id int NOT NULL, family_sequence_number tinyint NOT NULL, media_family_id uniqueidentifier,
  media_count int, logical_device_name nvarchar(128) COLLATE NOCASE, physical_device_name nvarchar(260) COLLATE NOCASE,
  device_type tinyint, physical_block_size int, mirror tinyint);
CREATE TABLE backupset (
  backup_set_id INTEGER PRIMARY KEY AUTOINCREMENT, backup_set_uuid uniqueidentifier NOT NULL, media_set_id int,
  first_family_number tinyint, first_media_number smallint, last_family_number tinyint, last_media_number smallint,
  catalog_family_number tinyint, catalog_media_number smallint, position int, expiration_date datetime,
  software_vendor_id int, name nvarchar(128) COLLATE NOCASE, description nvarchar(255), user_name nvarchar(128),
  software_major_version tinyint, software_minor_version tinyint, software_build_version smallint,
  time_zone smallint, mtf_minor_version tinyint, first_lsn numeric(25,0), last_lsn numeric(25,0),
  checkpoint_lsn numeric(25,0), database_backup_lsn numeric(25,0), database_creation_date datetime,
  backup_start_date datetime, backup_finish_date datetime, type char(1), sort_order smallint, code_page smallint,
  compatibility_level tinyint, database_version int, backup_size numeric(20,0), database_name nvarchar(128) COLLATE NOCASE,
  server_name nvarchar(128) COLLATE NOCASE, machine_name nvarchar(128) COLLATE NOCASE, flags int, unicode_locale int,
  unicode_compare_style int, collation_name nvarchar(128), is_password_protected bit, recovery_model nvarchar(60),
  has_bulk_logged_data bit, is_snapshot bit, is_readonly bit, is_single_user bit, has_backup_checksums bit,
  is_damaged bit, begins_log_chain bit, has_incomplete_metadata bit, is_force_offline bit, is_copy_only bit,
  first_recovery_fork_guid uniqueidentifier, last_recovery_fork_guid uniqueidentifier, fork_point_lsn numeric(25,0),
  database_guid uniqueidentifier, family_guid uniqueidentifier, differential_base_lsn numeric(25,0),
  differential_base_guid uniqueidentifier, compressed_backup_size numeric(20,0));
CREATE TABLE backupfile (
  backup_set_id int NOT NULL, first_family_number tinyint, first_media_number smallint, filegroup_name nvarchar(128),
  page_size int, file_number numeric(10,0) NOT NULL, backed_up_page_count numeric(10,0), file_type char(1),
  source_file_block_size numeric(10,0), file_size numeric(20,0), logical_name nvarchar(128), physical_drive nvarchar(260),
  physical_name nvarchar(260), state tinyint, state_desc nvarchar(64), create_lsn numeric(25,0), drop_lsn numeric(25,0),
  file_guid uniqueidentifier, read_only_lsn numeric(25,0), read_write_lsn numeric(25,0),
  differential_base_lsn numeric(25,0), differential_base_guid uniqueidentifier, backup_size numeric(20,0),
  filegroup_guid uniqueidentifier, is_readonly bit, is_present bit);
CREATE TABLE restorehistory (
  restore_history_id INTEGER PRIMARY KEY AUTOINCREMENT, restore_date datetime,
  destination_database_name nvarchar(128) COLLATE NOCASE, user_name nvarchar(128), backup_set_id int NOT NULL,
  restore_type char(1), replace bit, recovery bit, restart bit, stop_at datetime, device_count tinyint,
  stop_at_mark_name nvarchar(128), stop_before bit);
CREATE TABLE restorefile (
  restore_history_id int NOT NULL, file_number numeric(10,0), destination_phys_drive nvarchar(260),
  destination_phys_name nvarchar(260));
CREATE TABLE restorefilegroup (restore_history_id int NOT NULL, filegroup_name nvarchar(128));
CREATE TABLE sysjobs (
  job_id uniqueidentifier NOT NULL PRIMARY KEY, originating_server_id int, name nvarchar(128) COLLATE NOCASE NOT NULL,
  enabled tinyint, description nvarchar(512), start_step_id int, category_id int, owner_sid varbinary(85),
  notify_level_eventlog int, notify_level_email int, notify_level_netsend int, notify_level_page int,
  notify_email_operator_id int, notify_netsend_operator_id int, notify_page_operator_id int, delete_level int,
  date_created datetime, date_modified datetime, version_number int);
CREATE TABLE sysjobsteps (
  job_id uniqueidentifier NOT NULL, step_id int NOT NULL, step_name nvarchar(128) COLLATE NOCASE, subsystem nvarchar(40),
  command nvarchar(-1), flags int, additional_parameters nvarchar(-1), cmdexec_success_code int,
  on_success_action tinyint, on_success_step_id int, on_fail_action tinyint, on_fail_step_id int,
  server nvarchar(128), database_name nvarchar(128), database_user_name nvarchar(128), retry_attempts int,
  retry_interval int, os_run_priority int, output_file_name nvarchar(200), last_run_outcome int,
  last_run_duration int, last_run_retries int, last_run_date int, last_run_time int, proxy_id int, step_uid uniqueidentifier);
CREATE TABLE sysschedules (
  schedule_id INTEGER PRIMARY KEY AUTOINCREMENT, schedule_uid uniqueidentifier, originating_server_id int,
  name nvarchar(128) COLLATE NOCASE NOT NULL, owner_sid varbinary(85), enabled int, freq_type int, freq_interval int,
  freq_subday_type int, freq_subday_interval int, freq_relative_interval int, freq_recurrence_factor int,
  active_start_date int, active_end_date int, active_start_time int, active_end_time int, date_created datetime,
  date_modified datetime, version_number int);
CREATE TABLE sysjobschedules (schedule_id int, job_id uniqueidentifier, next_run_date int, next_run_time int);
CREATE TABLE sysjobservers (
  job_id uniqueidentifier NOT NULL, server_id int, last_run_outcome tinyint, last_outcome_message nvarchar(4000),
  last_run_date int, last_run_time int, last_run_duration int);
CREATE TABLE sysjobhistory (
  instance_id INTEGER PRIMARY KEY AUTOINCREMENT, job_id uniqueidentifier NOT NULL, step_id int,
  step_name nvarchar(128), sql_message_id int, sql_severity int, message nvarchar(4000), run_status int,
  run_date int, run_time int, run_duration int, operator_id_emailed int, operator_id_netsent int,
  operator_id_paged int, retries_attempted int, server nvarchar(128));
)SQL";

}  // namespace standin::sql
