/*
 * TRecord keeps scalar values in insertion order and keeps nested record lists apart. The
 * functions render a record as JSON with escaped strings, as "key: value" lines, or as
 * tab-separated rows whose heading comes from the first record's keys. Notes named by NoteKey
 * leave their row and print as indented lines beneath it.
 */
#include "cli/Output.h"

#include <cstdio>
#include <ostream>

namespace cli {
namespace {

std::string ValueText(const TValue& Value) {
  if (const auto* text = std::get_if<std::string>(&Value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&Value)) return std::to_string(*number);
  // Booleans read yes/no in text; ValueJson gives true/false.
  return std::get<bool>(Value) ? "yes" : "no";
}

std::string ValueJson(const TValue& Value) {
  if (const auto* text = std::get_if<std::string>(&Value)) return JsonString(*text);
  if (const auto* number = std::get_if<std::int64_t>(&Value)) return std::to_string(*number);
  return std::get<bool>(Value) ? "true" : "false";
}

// Tabs and line ends inside a value would split its row: each run of them becomes one
// space ("to\r\n/tmp" reads "to /tmp"), none at the ends.
std::string TableCell(const TValue& Value) {
  // "\ta\t\tb\n" gives "a b": the leading run is dropped because the cell is still empty, the
  // middle run becomes one space, and the trailing run is dropped because no character follows it.
  std::string cell;
  bool gap = false;
  for (const char c : ValueText(Value)) {
    if (c == '\t' || c == '\n' || c == '\r') {
      gap = true;
      continue;
    }
    if (gap && !cell.empty() && cell.back() != ' ') cell += ' ';
    gap = false;
    cell += c;
  }
  return cell;
}

}  // namespace

// Each Add appends, so a repeated key appears twice rather than replacing the first; the record is
// returned for chaining.
TRecord& TRecord::Add(std::string Key, std::string Value) {
  FValues.emplace_back(std::move(Key), std::move(Value));
  return *this;
}

TRecord& TRecord::Add(std::string Key, std::int64_t Value) {
  FValues.emplace_back(std::move(Key), Value);
  return *this;
}

TRecord& TRecord::Add(std::string Key, bool Value) {
  FValues.emplace_back(std::move(Key), Value);
  return *this;
}

// Lists are held apart from values, so in every output they come after all values, whatever the
// order of the calls.
TRecord& TRecord::AddList(std::string Key, std::vector<TRecord> Items) {
  FLists.emplace_back(std::move(Key), std::move(Items));
  return *this;
}

std::string JsonString(const std::string& Text) {
  std::string out = "\"";
  for (const char c : Text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string ToJson(const TRecord& Record) {
  std::string out = "{";
  // The separator starts empty so that no comma leads; lists are written after all values.
  const char* separator = "";
  for (const auto& [key, value] : Record.Values()) {
    out += separator + JsonString(key) + ":" + ValueJson(value);
    separator = ",";
  }
  for (const auto& [key, items] : Record.Lists()) {
    out += separator + JsonString(key) + ":" + ToJson(items);
    separator = ",";
  }
  return out + "}";
}

std::string ToJson(const std::vector<TRecord>& Records) {
  std::string out = "[";
  // An empty vector gives "[]".
  for (std::size_t i = 0; i < Records.size(); ++i) out += (i ? "," : "") + ToJson(Records[i]);
  return out + "]";
}

void PrintRecord(std::ostream& Out, const TRecord& Record, bool Terminal) {
  for (const auto& [key, value] : Record.Values()) Out << key << ": " << ValueText(value) << '\n';
  for (const auto& [key, items] : Record.Lists()) {
    Out << key << ":\n";
    // Each list prints as its key on a line of its own, then its table.
    PrintTable(Out, items, Terminal);
  }
}

void PrintTable(std::ostream& Out, const std::vector<TRecord>& Records, bool Terminal) {
  PrintTableWithNotes(Out, Records, "", Terminal);
}

void PrintTableWithNotes(std::ostream& Out, const std::vector<TRecord>& Records, const std::string& NoteKey,
                         bool Terminal) {
  // Nothing is printed for an empty list, not even the heading.
  if (Records.empty()) return;
  const auto row = [&](const TRecord& Record, auto cell) {
    const char* separator = "";
    for (const auto& value : Record.Values())
      if (value.first != NoteKey) {
        Out << separator << cell(value);
        separator = "\t";
      }
    Out << '\n';
  };
  // The heading comes from the first record's keys, so all records are expected to hold the same
  // keys in the same order; heading names do not pass through TableCell.
  if (Terminal) row(Records.front(), [](const auto& Value) { return Value.first; });
  for (const TRecord& record : Records) {
    row(record, [](const auto& Value) { return TableCell(Value.second); });
    for (const auto& [key, value] : record.Values()) {
      if (key != NoteKey) continue;
      const std::string note = ValueText(value);
      // The note is split at '\n', a trailing '\r' is stripped, and blank lines are skipped;
      // "a\r\n\nb" prints "    a" and "    b" beneath its row.
      for (std::size_t at = 0; at < note.size();) {
        std::size_t end = note.find('\n', at);
        if (end == std::string::npos) end = note.size();
        std::string line = note.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) Out << "    " << line << '\n';
        at = end + 1;
      }
    }
  }
}

}  // namespace cli
