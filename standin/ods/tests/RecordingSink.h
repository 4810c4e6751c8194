/*
 * Records, in order, every result, message and completion that an engine reports, so tests can
 * assert on both content and sequence. Each callback appends its data to the matching vector and
 * its name to events. A result set's rows and end mark go into the last set opened. ReturnStatus
 * records only its event, and database and transaction changes are not recorded at all.
 */
#pragma once
// A ResultSink that keeps everything it is given, for assertions.
#include <string>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::ods::test {

class RecordingSink : public sql::ResultSink {
 public:
  struct ResultSet {
    std::vector<sql::ColumnInfo> columns;
    std::vector<std::vector<sql::Value>> rows;
    bool ended = false;
  };
  std::vector<ResultSet> sets;
  std::vector<sql::ServerMessage> messages;
  std::vector<sql::DoneInfo> dones;
  // Shared by every callback, so a test can check interleaving, e.g. begin, row, row, end, done.
  std::vector<std::string> events;  // the order of calls: "begin", "row", "end", "message", "done", ...
  std::vector<std::pair<std::string, sql::Value>> outputs;

  void BeginResultSet(const std::vector<sql::ColumnInfo>& columns) override {
    sets.push_back({columns, {}, false});
    events.push_back("begin");
  }
  // Appends to sets.back(), so a BeginResultSet must come first; rows always join the most
  // recently begun set.
  void Row(const std::vector<sql::Value>& values) override {
    sets.back().rows.push_back(values);
    events.push_back("row");
  }
  void EndResultSet() override {
    sets.back().ended = true;
    events.push_back("end");
  }
  void Message(const sql::ServerMessage& m) override {
    messages.push_back(m);
    events.push_back("message");
  }
  void Done(const sql::DoneInfo& d) override {
    dones.push_back(d);
    events.push_back("done");
  }
  // The status value itself is dropped; only the fact that one was reported is kept.
  void ReturnStatus(int32_t) override { events.push_back("status"); }
  void OutputParameter(const std::string& name, const sql::ColumnInfo&, const sql::Value& v) override {
    outputs.emplace_back(name, v);
    events.push_back("output");
  }
  // Neither of these adds an event, so they never show up in the recorded order.
  void DatabaseChanged(const std::string&, const std::string&) override {}
  void TransactionChanged(bool, bool) override {}
};

}  // namespace standin::ods::test
