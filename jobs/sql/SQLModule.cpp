/*
 * Splits the template text into lines once and serves named blocks from them. A program-wide
 * store, built on first use, backs the free functions. TemplateOrText returns the given text
 * unchanged when no block by that name holds a line.
 */
#include "jobs/sql/SQLModule.h"

#include <algorithm>

#include "platform/Text.h"

namespace jobs {

extern const char* const kSQLTemplateStore;  // SQLTemplates.cpp

namespace {

using platform::SameText;

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    // Dropping a trailing CR lets marker lines stored with CR LF still equal the markers built
    // below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // A final LF ends the loop without adding an empty last line, so "a\n" gives one line and
    // "a\n\nb" gives three.
    at = end + 1;
  }
  return lines;
}

}  // namespace

TSQLModule::TSQLModule() : TSQLModule(kSQLTemplateStore) {}

TSQLModule::TSQLModule(std::string_view storeText) : lines_(SplitLines(storeText)) {}

bool TSQLModule::GetSQLTemplate(std::string_view name, std::vector<std::string>& lines) const {
  lines.clear();
  const std::string begin = "[" + std::string(name) + "].[BEGIN]";
  const std::string end = "[" + std::string(name) + "].[END]";
  bool inside = false, found = false;
  for (const std::string& line : lines_) {
    // END is tested before the copy and BEGIN after it, so neither marker line is copied; a block
    // with no lines leaves found false.
    if (SameText(line, end)) inside = false;
    if (inside) {
      lines.push_back(line);
      found = true;
    }
    if (SameText(line, begin)) inside = true;
  }
  return found;
}

const TSQLModule& SQLModule() {
  static const TSQLModule store;
  return store;
}

bool GetSQLTemplate(std::string_view name, std::vector<std::string>& lines) {
  return SQLModule().GetSQLTemplate(name, lines);
}

std::string TemplateOrText(std::string_view nameOrSql, const TSQLModule& store) {
  std::vector<std::string> lines;
  if (!store.GetSQLTemplate(nameOrSql, lines)) return std::string(nameOrSql);
  // A true result means at least one line was appended, so front() has an element.
  std::string text = lines.front();
  for (size_t i = 1; i < lines.size(); ++i) text += "\n" + lines[i];
  return text;
}

}  // namespace jobs
