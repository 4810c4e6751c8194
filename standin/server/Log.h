#pragma once
// The stand-in's log file, in the spirit of SQL Server's ERRORLOG: one line per event,
// with a timestamp. Thread-safe; lines are appended and flushed at once.
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>

namespace standin::server {

class Log {
 public:
  ~Log();
  bool Open(const std::string& path, std::string* error);
  void Write(const std::string& line);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

// Replaces each %s or %d of `format`, in order, with the next of `args`.
std::string Fill(const char* format, std::initializer_list<std::string> args);

}  // namespace standin::server
