#include "standin/automation/CmdShell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "standin/automation/Messages.h"

namespace standin::automation {
namespace {

constexpr size_t kMaxLineCharacters = 255;

// Splits a line into pieces of at most 255 characters, never inside a UTF-8 sequence.
void AppendLine(const std::string& line, std::vector<std::optional<std::string>>& out) {
  if (line.empty()) {
    out.emplace_back(std::nullopt);
    return;
  }
  size_t start = 0, characters = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    bool lead = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    if (lead && characters == kMaxLineCharacters) {
      out.emplace_back(line.substr(start, i - start));
      start = i;
      characters = 0;
    }
    if (lead) ++characters;
  }
  out.emplace_back(line.substr(start));
}

std::vector<std::optional<std::string>> SplitLines(const std::string& output) {
  std::vector<std::optional<std::string>> lines;
  size_t start = 0;
  while (true) {
    size_t end = output.find('\n', start);
    std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AppendLine(line, lines);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

CmdShellResult RunCmdShell(const std::string& command, const std::atomic<bool>* cancel) {
  CmdShellResult result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.started = false;
    return result;
  }
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    result.started = false;
    return result;
  }
  if (pid == 0) {  // only async-signal-safe calls until exec
    ::setpgid(0, 0);
    int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so a kill cannot come before the child's own call
  ::close(fds[1]);
  std::string output;
  char buffer[65536];
  bool killed = false;
  while (true) {
    if (cancel && cancel->load() && !killed) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    pollfd p{fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.return_status = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !killed ? 0 : 1;
  result.lines = SplitLines(output);
  return result;
}

void SendCmdShellRows(const CmdShellResult& result, sql::ResultSink& sink) {
  sql::ColumnInfo column;
  column.name = messages::kCmdShellColumn;
  column.type = sql::SqlType::NVarChar;
  column.size = static_cast<int>(kMaxLineCharacters);
  sink.BeginResultSet({column});
  for (const auto& line : result.lines) sink.Row({line ? sql::Value::Text(*line) : sql::Value::Null()});
  sink.EndResultSet();
  sql::DoneInfo done;
  done.has_count = true;
  done.count = static_cast<int64_t>(result.lines.size());
  done.in_procedure = true;
  sink.Done(done);
}

}  // namespace standin::automation
