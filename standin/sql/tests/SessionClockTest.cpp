#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "standin/sql/Engine.h"
#include "standin/sql/tests/SaSessionTest.h"

namespace standin::sql {
namespace {

struct TextSink : ResultSink {
  std::vector<std::string> values;
  std::vector<ServerMessage> messages;
  void BeginResultSet(const std::vector<ColumnInfo>&) override {}
  void Row(const std::vector<Value>& row) override {
    for (const Value& v : row) values.push_back(v.kind == Value::Kind::Int ? std::to_string(v.i) : v.s);
  }
  void EndResultSet() override {}
  void Message(const ServerMessage& m) override { messages.push_back(m); }
  void Done(const DoneInfo&) override {}
  void ReturnStatus(int32_t) override {}
  void OutputParameter(const std::string&, const ColumnInfo&, const Value&) override {}
  void DatabaseChanged(const std::string&, const std::string&) override {}
  void TransactionChanged(bool, bool) override {}
};

class SessionClockTest : public testing::SaSessionTest {};

// The current date in every form a batch can ask for it has this year, and day 0 is
// where SQL Server counts from.
TEST_F(SessionClockTest, TheCurrentDateHasThisYear) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  TextSink sink;
  session_->ExecuteBatch(
      "DECLARE @d datetime; SET @d = GETDATE(); "
      "SELECT YEAR(GETDATE()), YEAR(GETUTCDATE()), DATEPART(yy, GETDATE()), YEAR(@d), "
      "CONVERT(varchar(4), GETUTCDATE(), 120), LEFT(CONVERT(varchar(30), GETDATE(), 121), 4)",
      sink);
  ASSERT_TRUE(sink.messages.empty()) << sink.messages[0].text;
  ASSERT_EQ(sink.values.size(), 6u);
  for (const std::string& v : sink.values) EXPECT_NEAR(std::stoi(v), utc.tm_year + 1900, 1) << v;
  // Day 0 is 1900-01-01, a Monday.
  TextSink epoch;
  session_->ExecuteBatch("SELECT CONVERT(varchar(10), CAST(0 AS datetime), 120), DATEPART(dw, CAST(0 AS datetime))",
                         epoch);
  ASSERT_TRUE(epoch.messages.empty()) << epoch.messages[0].text;
  EXPECT_EQ(epoch.values, (std::vector<std::string>{"1900-01-01", "2"}));
}

// An attention that comes before a batch stops that batch, and only that one.
TEST_F(SessionClockTest, AnAttentionBeforeABatchIsNotLost) {
  session_->Cancel();
  TextSink cancelled, next;
  session_->ExecuteBatch("SELECT 1", cancelled);
  session_->ExecuteBatch("SELECT 2", next);
  EXPECT_TRUE(cancelled.values.empty());
  EXPECT_EQ(next.values, std::vector<std::string>{"2"});
}

// An attention ends a WAITFOR at once; the batch stops there.
TEST_F(SessionClockTest, AnAttentionEndsAWait) {
  TextSink sink;
  auto started = std::chrono::steady_clock::now();
  std::thread attention([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session_->Cancel();
  });
  session_->ExecuteBatch("WAITFOR DELAY '01:00:00' SELECT 'not reached'", sink);
  attention.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(sink.values.empty());
}

}  // namespace
}  // namespace standin::sql
