// The updater's main algorithm.
#include "updater/ProgramSwap.h"

#include <charconv>
#include <filesystem>
#include <optional>

#include "platform/Files.h"
#include "platform/Processes.h"

namespace updater {
namespace {

// The program to end and start again, when it is named and lies inside `folder`.
std::optional<std::string> NamedProgram(const std::vector<std::string>& arguments, const std::string& folder) {
  if (arguments.size() != 2 || arguments[0].empty() || arguments[0].front() == '/') return std::nullopt;
  const auto program = ConfinedPath(folder, arguments[0]);
  if (!program || program->back() == '/') return std::nullopt;
  return program;
}

// Only the copy that the console made for this update ("~" + name) goes; the installed
// updater it was copied from stays for the next update.
void DeleteSelf(const std::string& ownProgramFile) {
  if (!std::filesystem::path(ownProgramFile).filename().string().starts_with("~")) return;
  // A running program's file may be removed on Linux; the process keeps its copy.
  try {
    platform::RemoveFile(ownProgramFile);
  } catch (const platform::FileError&) {
    // Nothing to report to: the updater has no window.
  }
}

void StartProgram(const std::string& program, const std::string& folder) {
  try {
    platform::StartDetached(program, {}, folder);
  } catch (const platform::ProcessError&) {
    // Nothing to report to; the files are in a consistent state either way.
  }
}

// A list that cannot be read is left as it is; the program starts as it stands.
template <typename Step>
void OnList(const Step& step) {
  try {
    step();
  } catch (const platform::FileError&) {
    // Nothing to report to: the updater has no window.
  }
}

}  // namespace

int ParseProcessId(const std::string& text) {
  int pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return pid;
}

int RunProgramSwap(const std::vector<std::string>& arguments, const std::string& ownProgramFile,
                   const ProgramSwapSettings& settings, FileMoves& moves) {
  const std::string folder = platform::FolderOf(ownProgramFile);
  const std::string listFile = folder + "/" + kListFileName;
  const auto program = NamedProgram(arguments, folder);
  const int pid = program ? ParseProcessId(arguments[1]) : 0;
  if (pid <= 0) {
    OnList([&] { RollbackUpdateFile(listFile, folder, moves); });
  } else {
    const auto outcome = platform::EndProgramProcess(pid, *program, settings.grace, settings.killWait);
    if (outcome == platform::EndOutcome::DidNotEnd) {
      // It still runs: nothing may be swapped under it, and a second copy must not start.
      OnList([&] { RollbackUpdateFile(listFile, folder, moves); });
      DeleteSelf(ownProgramFile);
      return 0;
    }
    // An ended process, or an id now used by another program: the swap goes ahead.
    OnList([&] { ApplyUpdate(listFile, folder, moves); });
  }
  if (program) StartProgram(*program, folder);
  DeleteSelf(ownProgramFile);
  return 0;
}

}  // namespace updater
