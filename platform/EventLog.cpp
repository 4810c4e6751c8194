#include "platform/EventLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

// True when standard error is the journal's stream: $JOURNAL_STREAM names its device and
// inode ("DEV:INO"), as systemd sets it for a service.
bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat st;
  if (!stream || ::fstat(2, &st) != 0) return false;
  return std::string_view(stream) == std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

class StandardErrorSink : public EventSink {
 public:
  void Write(EventType type, const std::string& source, const std::string& text) override {
    std::string line;
    if (journal_) {
      line = type == EventType::Error ? "<3>" : type == EventType::Warning ? "<4>" : "<6>";
    } else {
      line = source + (type == EventType::Error ? ": Error: " : type == EventType::Warning ? ": Warning: " : ": Information: ");
    }
    for (char c : text) line += c == '\n' || c == '\r' ? ' ' : c;  // one entry, one line
    line += '\n';
    // One write per entry: lines of several threads never mix.
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
  }

 private:
  const bool journal_ = StandardErrorIsJournal();
};

}  // namespace

std::shared_ptr<EventSink> StandardErrorEventSink() {
  static const std::shared_ptr<EventSink> sink = std::make_shared<StandardErrorSink>();
  return sink;
}

EventLog::EventLog(std::string source, std::shared_ptr<EventSink> sink)
    : source_(std::move(source)), sink_(sink ? std::move(sink) : StandardErrorEventSink()) {}

void EventLog::Write(EventType type, const std::string& text) const { sink_->Write(type, source_, text); }

void RecordingEventSink::Write(EventType type, const std::string& source, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(Entry{type, source, text});
}

std::vector<RecordingEventSink::Entry> RecordingEventSink::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

}  // namespace platform
