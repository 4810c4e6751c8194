#pragma once
// Results of the commands as people and scripts read them. A result is a record of named
// values in a fixed order (or a list of such records); it is printed either as JSON or as
// "Name: value" lines (a list: one tab-separated line per record, with a heading row on a
// terminal). Values are text, numbers or truth values; JSON keys are the names given.
// Single-threaded; prints to the stream it is given.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

using TValue = std::variant<std::string, std::int64_t, bool>;

class TRecord {
 public:
  TRecord& Add(std::string Key, std::string Value);
  TRecord& Add(std::string Key, const char* Value) { return Add(std::move(Key), std::string(Value)); }
  TRecord& Add(std::string Key, std::int64_t Value);
  TRecord& Add(std::string Key, bool Value);
  // The value as a JSON document would hold a nested array of records.
  TRecord& AddList(std::string Key, std::vector<TRecord> Items);

  // Every record of a list holds the same keys in the same order.
  const std::vector<std::pair<std::string, TValue>>& Values() const { return FValues; }
  const std::vector<std::pair<std::string, std::vector<TRecord>>>& Lists() const { return FLists; }

 private:
  std::vector<std::pair<std::string, TValue>> FValues;
  std::vector<std::pair<std::string, std::vector<TRecord>>> FLists;
};

// A string as a JSON string literal, quotes included.
std::string JsonString(const std::string& Text);

std::string ToJson(const TRecord& Record);
std::string ToJson(const std::vector<TRecord>& Records);

// "Name: value" lines; a nested list follows as a table.
void PrintRecord(std::ostream& Out, const TRecord& Record, bool Terminal);
// One tab-separated line per record; the keys as a heading row first when Terminal.
void PrintTable(std::ostream& Out, const std::vector<TRecord>& Records, bool Terminal);
// The same, but the value of NoteKey (a report of many lines) is no cell: its lines follow
// its record's row, each indented by four spaces, blank ones left out.
void PrintTableWithNotes(std::ostream& Out, const std::vector<TRecord>& Records, const std::string& NoteKey,
                         bool Terminal);

}  // namespace cli
