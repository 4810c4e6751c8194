/*
 * Runs real shell commands through RunCmdShell and checks the rows, the start flag and the return
 * status it reports. It then checks that setting the cancel flag from another thread stops a
 * command that would otherwise run for a minute.
 */
#include <gtest/gtest.h>

#include <thread>

#include "standin/automation/CmdShell.h"

namespace standin::automation {
namespace {

using Lines = std::vector<std::optional<std::string>>;
constexpr std::nullopt_t kNull = std::nullopt;

TEST(CmdShell, OutputRowsAndReturnStatus) {
  struct Case { const char* command; Lines lines; int status; };
  std::string long_line(300, 'x');
  // The cases show the rules: an empty line is a null row, and so is the empty last line after a
  // final newline or an empty output. Lines written to stderr join those of stdout, and a CR
  // before LF is dropped. A 300-character line comes back as 255 and 45, and any nonzero exit
  // gives status 1.
  std::vector<Case> cases{
      {"echo hi", {"hi", kNull}, 0},
      {"printf 'a\\n\\nb'", {"a", kNull, "b"}, 0},
      {"true", {kNull}, 0},
      {"exit 3", {kNull}, 1},
      {"echo out; echo err >&2; exit 1", {"out", "err", kNull}, 1},
      {"printf 'dos\\r\\nline\\r\\n'", {"dos", "line", kNull}, 0},
      {"printf '%0300d' 0 | tr 0 x", {std::string(255, 'x'), std::string(45, 'x')}, 0},
      {"echo \"$0\"; echo 'it''s'", {"sh", "its", kNull}, 0},
      {"read line; echo \"[$line]\"", {"[]", kNull}, 0},  // no input: stdin is empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto result = RunCmdShell(c.command);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.return_status, c.status);
  }
}

TEST(CmdShell, CancelKillsTheCommandAndItsChildren) {
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  // The background sleep keeps the output pipe open: only a group kill ends the read.
  auto result = RunCmdShell("sleep 60 & echo started; wait", &cancel);
  stopper.join();
  EXPECT_EQ(result.return_status, 1);
  ASSERT_FALSE(result.lines.empty());
  EXPECT_EQ(result.lines[0], "started");
}

}  // namespace
}  // namespace standin::automation
