#pragma once
// The updater's run: ends the program named on its command line, swaps the prepared files
// in from the list beside the updater, starts the program again and removes the updater
// when it is the copy made for this update (its file name begins with "~").
// It has no window and reports nothing; a failed swap is undone and the old program starts.
#include <chrono>
#include <string>
#include <vector>

#include "updater/UpdateSwap.h"

namespace updater {

struct ProgramSwapSettings {
  // How long the program has to save its work after SIGTERM, before SIGKILL.
  std::chrono::milliseconds grace = std::chrono::seconds(10);
  // How long a killed program may take to go.
  std::chrono::milliseconds killWait = std::chrono::seconds(5);
};

// `arguments` as on the command line without the program name: ProgramFile (relative to
// the updater's folder) and ProcessId (decimal). With any other number of arguments, or a
// process id that is not above 0, a leftover list is rolled back and nothing is started.
// `ownProgramFile` is the updater's program file; its folder holds the list and the
// program. The swap goes through `moves`. Returns the exit code (always 0).
int RunProgramSwap(const std::vector<std::string>& arguments, const std::string& ownProgramFile,
                   const ProgramSwapSettings& settings = {}, FileMoves& moves = DiskFileMoves());

// The decimal process id, 0 when `text` is not a plain decimal number in range.
int ParseProcessId(const std::string& text);

}  // namespace updater
