#pragma once
// The application event log: entries go to standard error unless an EventSink is injected,
// as tests do. Under systemd standard error is the journal: each line carries the
// journal's priority prefix ("<3>" error, "<4>" warning, "<6>" information) and the unit
// names the source. Elsewhere a line is "<source>: <Error|Warning|Information>: <text>";
// the launcher keeps a service's standard error in a log file (ServiceControl.h).
// EventLog may be used from any thread; a sink must be thread-safe (RecordingEventSink is).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class EventType { Information, Warning, Error };

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Write(EventType type, const std::string& source, const std::string& text) = 0;
};

// The standard-error sink that EventLog uses by default.
std::shared_ptr<EventSink> StandardErrorEventSink();

class EventLog {
 public:
  // `sink` null: standard error.
  explicit EventLog(std::string source, std::shared_ptr<EventSink> sink = nullptr);

  void Information(const std::string& text) const { Write(EventType::Information, text); }
  void Warning(const std::string& text) const { Write(EventType::Warning, text); }
  void Error(const std::string& text) const { Write(EventType::Error, text); }
  void Write(EventType type, const std::string& text) const;

  const std::string& Source() const { return source_; }

 private:
  std::string source_;
  std::shared_ptr<EventSink> sink_;
};

// Keeps every entry in memory, for tests.
class RecordingEventSink : public EventSink {
 public:
  struct Entry {
    EventType type;
    std::string source;
    std::string text;
  };
  void Write(EventType type, const std::string& source, const std::string& text) override;
  std::vector<Entry> Entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace platform
