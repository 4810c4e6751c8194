#include "platform/EventLog.h"

#include <syslog.h>

namespace platform {
namespace {

class SyslogSink : public EventSink {
 public:
  void Write(EventType type, const std::string& source, const std::string& text) override {
    const int priority = type == EventType::Error ? LOG_ERR : type == EventType::Warning ? LOG_WARNING : LOG_INFO;
    // openlog keeps the ident pointer and is process-wide: switch it under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (source != ident_) {
      ident_ = source;
      ::openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
    }
    ::syslog(LOG_DAEMON | priority, "%s", text.c_str());
  }

 private:
  std::mutex mutex_;
  std::string ident_;
};

}  // namespace

std::shared_ptr<EventSink> SyslogEventSink() {
  static const std::shared_ptr<EventSink> sink = std::make_shared<SyslogSink>();
  return sink;
}

EventLog::EventLog(std::string source, std::shared_ptr<EventSink> sink)
    : source_(std::move(source)), sink_(sink ? std::move(sink) : SyslogEventSink()) {}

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
