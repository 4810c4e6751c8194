/*
 * Turns a query result into a table reply. Each column that passes the filter gets a plan entry
 * with its source index, name and reply type. Every row then becomes a Record whose values are
 * formatted by that type. The Structure fields are added last, once the longest char value of each
 * column is known. StartTableReply has already made the empty Structure before Data, so the
 * document order stays Structure, then Data. QueryToXml sends a storage query through the same
 * path without a filter.
 */
#include "agent/reply/DataStorageXml.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "agent/reply/ReplyText.h"
#include "agent/reply/TableReply.h"

namespace agent {

namespace {

TFieldType ColumnType(const jobs::TQueryColumn& Column) {
  const std::string declared = UpperCase(Column.DeclaredType);
  // INT is found as a substring, so INTEGER or BIGINT match too; an auto-increment integer column
  // is sent as char text instead.
  if (declared.find("INT") != std::string::npos) return Column.AutoIncrement ? TFieldType::Char : TFieldType::Int;
  if (declared.find("DATE") != std::string::npos || declared.find("TIME") != std::string::npos) return TFieldType::DateTime;
  return TFieldType::Char;
}

std::int32_t ToInt32(const jobs::TSqlValue& Value) {
  std::int64_t wide = 0;
  if (const auto* i = std::get_if<std::int64_t>(&Value)) {
    wide = *i;
  } else if (const auto* d = std::get_if<double>(&Value)) {
    // A non-finite double leaves 0; the clamp keeps the double inside the 64-bit range before the
    // cast.
    if (std::isfinite(*d)) wide = static_cast<std::int64_t>(std::clamp(*d, -9.2e18, 9.2e18));
  } else if (const auto* s = std::get_if<std::string>(&Value)) {
    // Leading digits are read and the rest is ignored, e.g. "12abc" gives 12; a text without
    // leading digits leaves 0.
    std::from_chars(s->data(), s->data() + s->size(), wide);
  }
  // A count too large for the column is held at its limit rather than wrapped round.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(wide, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

jobs::TDateTime ToDateTime(const jobs::TSqlValue& Value) {
  if (const auto* i = std::get_if<std::int64_t>(&Value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&Value)) return *d;
  if (const auto* s = std::get_if<std::string>(&Value)) return ReadDateTimeText(*s);
  return 0;
}

std::string ToText(const jobs::TSqlValue& Value) {
  if (const auto* i = std::get_if<std::int64_t>(&Value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&Value)) return FloatText(*d);
  if (const auto* s = std::get_if<std::string>(&Value)) return *s;
  return "";
}

std::string ValueText(TFieldType Type, const jobs::TSqlValue& Value) {
  switch (Type) {
    case TFieldType::Int:
      return std::to_string(ToInt32(Value));
    case TFieldType::DateTime:
      return DateTimeText(ToDateTime(Value));
    case TFieldType::Char:
      break;
  }
  return ToText(Value);
}

struct TColumnPlan {
  size_t Index;
  std::string Name;
  TFieldType Type;
};

}  // namespace

void DatasetToXmlTable(const jobs::TQueryResult& DataSet, pugi::xml_document& Xml, const std::string& FieldFilter) {
  const std::string filter = UpperCase(FieldFilter);
  std::vector<TColumnPlan> plan;
  for (size_t c = 0; c < DataSet.Columns.size(); ++c) {
    const jobs::TQueryColumn& column = DataSet.Columns[c];
    // The test is a substring search in the whole filter, e.g. filter "ID,NAME" passes "ID" and
    // "NAME" but also "AME"; plan keeps the result's column order, not the filter's.
    if (filter.empty() || filter.find(UpperCase(column.Name)) != std::string::npos)
      plan.push_back({c, column.Name, ColumnType(column)});
  }

  pugi::xml_node root = StartTableReply(Xml, "Table");
  // A longest value of 9000 characters gives Size 9000; 8000 or fewer gives 0, so no Size
  // attribute is written.
  std::vector<int> widest(plan.size(), 0);
  for (const auto& row : DataSet.Rows) {
    pugi::xml_node record = AddRecord(root);
    for (size_t p = 0; p < plan.size(); ++p) {
      // row.at throws std::out_of_range if a row holds fewer values than the result has columns.
      const std::string text = ValueText(plan[p].Type, row.at(plan[p].Index));
      if (plan[p].Type == TFieldType::Char) widest[p] = std::max(widest[p], CharacterCount(text));
      AddValue(record, plan[p].Name, text);
    }
  }
  // The Structure comes first in the document; it is filled once the widths are known.
  for (size_t p = 0; p < plan.size(); ++p)
    AddField(root, plan[p].Name, plan[p].Type, widest[p] > kDefaultCharSize ? widest[p] : 0);
}

void QueryToXml(jobs::TDataStorage& Storage, const std::string& Sql, const std::vector<jobs::TSqlValue>& Params,
                pugi::xml_document& Xml) {
  DatasetToXmlTable(Storage.Query(Sql, Params), Xml);
}

}  // namespace agent
