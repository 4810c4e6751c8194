#pragma once
// xp_cmdshell: runs a command through /bin/sh -c as the stand-in's own account and
// returns its output (standard output and error together) one row per line. Whether it
// may run at all (sp_configure 'xp_cmdshell') is the engine's decision.
//
// Thread-safe; blocks the calling thread until the command ends or `cancel` is set, when
// the command's whole process group is killed.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::automation {

struct CmdShellResult {
  // One entry per output line, without its line break; NULL for an empty line. The
  // text after the last line break is a line too, so output that ends with a line
  // break (or no output at all) ends with a NULL row. Lines over 255 characters are
  // continued on the next row.
  std::vector<std::optional<std::string>> lines;
  int return_status = 1;  // 0 when the command exited with 0, else 1
  bool started = true;    // false: no shell could be started (return_status 1)
};

CmdShellResult RunCmdShell(const std::string& command, const std::atomic<bool>* cancel = nullptr);

// The output rows as xp_cmdshell sends them: one result set, column "output"
// nvarchar(255), then a done with the row count.
void SendCmdShellRows(const CmdShellResult& result, sql::ResultSink& sink);

}  // namespace standin::automation
