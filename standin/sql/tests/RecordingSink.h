#pragma once
// A result sink for engine tests: keeps every result set's rows and every message.
#include <string>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::sql::testing {

struct RecordingSink : ResultSink {
  std::vector<std::vector<std::vector<Value>>> sets;
  std::vector<ServerMessage> messages;

  void BeginResultSet(const std::vector<ColumnInfo>&) override { sets.emplace_back(); }
  void Row(const std::vector<Value>& values) override { sets.back().push_back(values); }
  void EndResultSet() override {}
  void Message(const ServerMessage& m) override { messages.push_back(m); }
  void Done(const DoneInfo&) override {}
  void ReturnStatus(int32_t) override {}
  void OutputParameter(const std::string&, const ColumnInfo&, const Value&) override {}
  void DatabaseChanged(const std::string&, const std::string&) override {}
  void TransactionChanged(bool, bool) override {}

  // Numbers of the error messages (severity above 10), in order.
  std::vector<int> Errors() const {
    std::vector<int> out;
    for (const auto& m : messages)
      if (m.severity > 10) out.push_back(m.number);
    return out;
  }
  // Every message as "number: text" lines, for failure output.
  std::string AllText() const {
    std::string out;
    for (const auto& m : messages) out += std::to_string(m.number) + ": " + m.text + "\n";
    return out;
  }
  // One value as text; "NULL" for a null.
  std::string Text(size_t set, size_t row, size_t col) const {
    const Value& v = sets.at(set).at(row).at(col);
    if (v.kind == Value::Kind::Int) return std::to_string(v.i);
    if (v.kind == Value::Kind::Null) return "NULL";
    return v.s;
  }
};

}  // namespace standin::sql::testing
