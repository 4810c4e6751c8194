/*
 * Appends timestamped lines to a log file and fills message templates. Open must succeed before
 * Write stores anything; until then, or after a failed Open, lines are dropped. Write builds the
 * timestamp outside the mutex and then writes and flushes under it, so concurrent lines never
 * interleave.
 */
#include "standin/server/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace standin::server {

Log::~Log() {
  if (file_) std::fclose(file_);
}

bool Log::Open(const std::string& path, std::string* error) {
  // "a" appends; glibc's "e" sets close-on-exec.
  file_ = std::fopen(path.c_str(), "ae");
  if (!file_) {
    *error = "cannot open log file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void Log::Write(const std::string& line) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Milliseconds within the second divided by 10, e.g. 987 ms gives 98, printed as ".98".
  auto centis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::fprintf(file_, "%s.%02d Server      %s\n", stamp, static_cast<int>(centis), line.c_str());
  std::fflush(file_);
}

std::string Fill(const char* format, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = format; *p; ++p) {
    // Both %s and %d take the next string as is; placeholders past the last argument are copied
    // literally and extra arguments are ignored, e.g. Fill("%s:%d %s", {"a","5"}) gives "a:5 %s".
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next != args.end()) {
      out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace standin::server
