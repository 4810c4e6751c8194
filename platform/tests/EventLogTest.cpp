#include "platform/EventLog.h"

#include <gtest/gtest.h>

#include <thread>

using platform::EventLog;
using platform::EventType;
using platform::RecordingEventSink;

TEST(EventLog, EntriesReachTheInjectedSinkWithTypeAndSource) {
  auto sink = std::make_shared<RecordingEventSink>();
  EventLog log("ArkwellService", sink);
  log.Information("started");
  log.Warning("low disk");
  log.Error("backup failed: 100%s");  // a format directive is plain text
  const auto entries = sink->Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].type, EventType::Information);
  EXPECT_EQ(entries[1].type, EventType::Warning);
  EXPECT_EQ(entries[2].type, EventType::Error);
  EXPECT_EQ(entries[2].text, "backup failed: 100%s");
  for (const auto& e : entries) EXPECT_EQ(e.source, "ArkwellService");
}

TEST(EventLog, ManyThreadsMayWriteAtOnce) {
  auto sink = std::make_shared<RecordingEventSink>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      EventLog log("source" + std::to_string(t), sink);
      for (int i = 0; i < 100; ++i) log.Information("entry");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(sink->Entries().size(), 400u);
}

TEST(EventLog, TheSyslogSinkAcceptsEveryType) {
  EventLog log("arkwell-test");  // syslog: without a daemon the entries are dropped, never fatal
  log.Information("test entry %n%s");
  log.Warning("test entry");
  log.Error("test entry");
}
