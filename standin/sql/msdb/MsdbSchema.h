#pragma once
// The tables msdb holds for backup history and SQL Server Agent, with SQL Server's
// column names and types. Their procedures come with the backup and agent work.
namespace standin::sql {
extern const char* const kMsdbSchema;
}
