/*
 * Checks the event log: entries reach an injected sink with their type and source, several threads
 * may share one sink, and the default sink writes one line per entry to standard error. The
 * default sink's output is caught in a forked child whose standard error is a temporary file, with
 * $JOURNAL_STREAM set or cleared to choose between the journal's priority prefix and a
 * source-and-type prefix.
 */
#include "platform/EventLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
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

// Four threads each write 100 entries through their own log to one shared sink; all 400 must
// arrive.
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

namespace {

// What the default sink wrote to standard error in a child process, its standard error a
// file, $JOURNAL_STREAM naming that file when `journal` is set.
std::string DefaultSinkOutput(bool journal) {
  // mkstemp replaces the X's with a unique name in place, so the name must be a writable array.
  char path[] = "/tmp/arkwell-eventlog-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  const pid_t child = ::fork();
  // The child's standard error becomes the file, and that stream's device and inode make the
  // $JOURNAL_STREAM value which names it.
  if (child == 0) {
    ::dup2(fd, 2);
    struct stat st;
    ::fstat(2, &st);
    if (journal) ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
    else ::unsetenv("JOURNAL_STREAM");
    EventLog log("ArkwellServiceTEST");
    log.Information("started");
    log.Warning("low disk");
    log.Error("cannot read /etc/arkwell/protection.key:\nPermission denied 100%s");
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
  // Read only after the child has ended, so all its writes are in the file.
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::close(fd);
  ::unlink(path);
  return text;
}

}  // namespace

// An entry is one line on standard error: the journal's priority prefix under systemd,
// the source and type elsewhere.
TEST(EventLog, TheDefaultSinkWritesOneLinePerEntryToStandardError) {
  // A newline inside an entry becomes a space, so each entry stays one line.
  EXPECT_EQ(DefaultSinkOutput(false),
            "ArkwellServiceTEST: Information: started\n"
            "ArkwellServiceTEST: Warning: low disk\n"
            "ArkwellServiceTEST: Error: cannot read /etc/arkwell/protection.key: Permission denied 100%s\n");
  // <6>, <4> and <3> are the syslog priorities of information, warning and error.
  EXPECT_EQ(DefaultSinkOutput(true),
            "<6>started\n<4>low disk\n<3>cannot read /etc/arkwell/protection.key: Permission denied 100%s\n");
}
