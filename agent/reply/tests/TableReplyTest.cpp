// The table reply document: value texts, writing in both layouts and reading back with the
// extended procedure's limits.
#include <gtest/gtest.h>

#include "agent/reply/TableReply.h"
#include "jobs/util/DayNumber.h"

using namespace agent;

namespace {

// Builds the expected day number through the same civil conversion as the code under test;
// EXPECT_TRUE flags a bad date without stopping the test.
double Day(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  double value = 0;
  EXPECT_TRUE(jobs::CivilToDayNumber(y, m, d, &value));
  // E.g. 13:45:10.123 adds 49510.123/86400 of a day.
  return value + ((h * 60 + n) * 60 + s + ms / 1000.0) / 86400.0;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

}  // namespace

TEST(TableReplyText, DateTimeIsWrittenWithMillisecondsOrAsDateAlone) {
  EXPECT_EQ(DateTimeText(Day(2008, 1, 15, 13, 45, 10, 123)), "2008-01-15T13:45:10.123Z");
  EXPECT_EQ(DateTimeText(Day(2008, 1, 15)), "2008-01-15");
  // Day number 0 is 1899-12-30 in this scheme.
  EXPECT_EQ(DateTimeText(0), "1899-12-30");
  // The last millisecond of a day must stay .999, not round into the next day.
  EXPECT_EQ(DateTimeText(Day(2008, 1, 15, 23, 59, 59, 999)), "2008-01-15T23:59:59.999Z");
}

TEST(TableReplyText, DateTimeIsReadByPosition) {
  // A case expecting 0 is a refused text: an impossible date, another layout, an empty text, or
  // hour 25.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"2008-01-15T13:45:10.123Z", Day(2008, 1, 15, 13, 45, 10, 123)},
      {"2008-01-15", Day(2008, 1, 15)},
      {"2008-01-15T13:45", Day(2008, 1, 15)},               // 16 characters: the date alone
      {"2008-01-15T13:45:xx.yyyZ", Day(2008, 1, 15, 13, 45)},  // second and millisecond 0
      {"2008-01-15 13:45:10", Day(2008, 1, 15, 13, 45, 10)},
      {"2008-02-30", 0},
      {"15.01.2008", 0},
      {"", 0},
      {"2008-01-15T25:00:00.000Z", 0},
  };
  // A tolerance of 1e-9 day is about 86 microseconds, below one millisecond.
  for (const auto& c : cases) EXPECT_NEAR(ReadDateTimeText(c.text), c.expected, 1e-9) << c.text;
}

TEST(TableReplyText, NumbersUseThePointAndReadEitherMark) {
  EXPECT_EQ(FloatText(39462.5), "39462.5");
  EXPECT_EQ(FloatText(-0.25), "-0.25");
  // The shortest text must read back to the exact same double.
  EXPECT_DOUBLE_EQ(ReadFloatText(FloatText(39462.573033715277)), 39462.573033715277);
  EXPECT_DOUBLE_EQ(ReadFloatText("39462,5"), 39462.5);
  EXPECT_DOUBLE_EQ(ReadFloatText("39462.5"), 39462.5);
}

TEST(TableReply, RoundTripsInBothLayouts) {
  pugi::xml_document xml;
  pugi::xml_node root = StartTableReply(xml, "FileList");
  AddField(root, "name", TFieldType::Char, 255);
  AddField(root, "size", TFieldType::Int);
  AddField(root, "date", TFieldType::DateTime);
  pugi::xml_node first = AddRecord(root);
  // XML-special characters, a two-byte "é" and CR LF must survive escaping and the reader's kept
  // line ends.
  AddValue(first, "name", "a <b> & \"c\" 'd' \xC3\xA9\r\nnext line");
  AddValue(first, "size", "-42");
  AddValue(first, "date", DateTimeText(Day(2008, 1, 15, 13, 45, 10, 123)));
  pugi::xml_node second = AddRecord(root);
  AddValue(second, "name", "");
  AddValue(second, "size", "0");
  AddValue(second, "date", DateTimeText(0));

  // The same checks run for both layouts, so indentation must not reach any value.
  for (TReplyLayout layout : {TReplyLayout::Compact, TReplyLayout::Readable}) {
    const std::string text = SaveTableReply(xml, layout);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", 0), 0u) << text;
    // Readable puts a line break after the declaration and after tags; Compact has none after any
    // tag.
    EXPECT_EQ(text.find(">\n") == std::string::npos, layout == TReplyLayout::Compact) << text;
    const TReplyTable table = ReadTableReply(text);
    EXPECT_EQ(table.RootName, "FileList");
    ASSERT_EQ(table.Fields.size(), 3u);
    EXPECT_EQ(table.Fields[0].Size, 255);
    EXPECT_EQ(table.Fields[1].Type, TFieldType::Int);
    // The date field has no Size, so the reader gives it 8000, as it does a char field.
    EXPECT_EQ(table.Fields[2].Size, kDefaultCharSize);
    ASSERT_EQ(table.Records.size(), 2u);
    EXPECT_EQ(std::get<std::string>(table.Records[0][0]), "a <b> & \"c\" 'd' \xC3\xA9\r\nnext line");
    EXPECT_EQ(std::get<std::int32_t>(table.Records[0][1]), -42);
    EXPECT_NEAR(std::get<double>(table.Records[0][2]), Day(2008, 1, 15, 13, 45, 10, 123), 1e-9);
    EXPECT_EQ(std::get<std::string>(table.Records[1][0]), "");
    // Day 0, written as "1899-12-30", reads back as exactly 0.
    EXPECT_EQ(std::get<double>(table.Records[1][2]), 0);
  }
}

TEST(TableReply, FieldDefinitionWritesSizeOnlyAboveZero) {
  pugi::xml_document xml;
  pugi::xml_node field = xml.append_child("Field");
  WriteFieldDefinition(field, "free", "int", 0);
  EXPECT_FALSE(field.attribute("Size"));
  pugi::xml_node sized = xml.append_child("Field");
  WriteFieldDefinition(sized, "name", "char", 255);
  EXPECT_EQ(sized.attribute("Size").as_int(), 255);
  EXPECT_STREQ(sized.attribute("Type").value(), "char");
}

TEST(TableReply, ReaderKeepsTheExtendedProcedureLimits) {
  pugi::xml_document xml;
  pugi::xml_node root = StartTableReply(xml, "Table");
  // Twenty-five fields are written, of which only the first 20 are read.
  for (int i = 1; i <= 25; ++i) AddField(root, "c" + std::to_string(i), TFieldType::Int);
  AddValue(AddRecord(root), "c1", "7");
  TReplyTable table = ReadTableReply(SaveTableReply(xml, TReplyLayout::Compact));
  ASSERT_EQ(table.Fields.size(), 20u);
  EXPECT_EQ(table.Fields.back().Name, "c20");
  EXPECT_EQ(std::get<std::int32_t>(table.Records[0][0]), 7);
  EXPECT_EQ(std::get<std::int32_t>(table.Records[0][1]), 0);  // missing: 0

  root = StartTableReply(xml, "Table");
  AddField(root, "plain", TFieldType::Char);
  AddField(root, "narrow", TFieldType::Char, 3);
  AddField(root, "wide", TFieldType::Char, 9000);
  // Written directly, since TFieldType cannot name a "blob" type.
  WriteFieldDefinition(root.child("Structure").append_child("Field"), "odd", "blob", 0);
  pugi::xml_node record = AddRecord(root);
  AddValue(record, "plain", Repeat('p', 8500));
  AddValue(record, "narrow", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");  // four two-byte characters
  AddValue(record, "wide", Repeat('w', 9000));
  AddValue(record, "odd", "x");
  table = ReadTableReply(SaveTableReply(xml, TReplyLayout::Readable));
  ASSERT_EQ(table.Fields.size(), 3u);  // a column of unknown type is not described
  // Without a Size, the value is cut to 8000 characters.
  EXPECT_EQ(std::get<std::string>(table.Records[0][0]), Repeat('p', 8000));
  // Size 3 counts characters: three of the four "é", 6 bytes, remain.
  EXPECT_EQ(std::get<std::string>(table.Records[0][1]), "\xC3\xA9\xC3\xA9\xC3\xA9");
  // A Size above 8000 lets the whole value through.
  EXPECT_EQ(std::get<std::string>(table.Records[0][2]), Repeat('w', 9000));
}

TEST(TableReply, ReaderRefusesBrokenReplies) {
  // In order: not XML, no Structure, no Data, a fraction in an int column, and an integer beyond
  // 32 bits.
  const char* broken[] = {
      "not xml at all",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Table><Data/></Table>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Table><Structure/></Table>",
      "<Table><Structure><Field Name=\"n\" Type=\"INT\"/></Structure><Data><Record><n>1.5</n></Record></Data></Table>",
      "<Table><Structure><Field Name=\"n\" Type=\"int\"/></Structure><Data><Record><n>9999999999</n></Record></Data></Table>",
  };
  for (const char* text : broken) EXPECT_THROW(ReadTableReply(text), ETableReplyError) << text;

  // Whitespace-only Data gives no records, while the field typed "INT" is still read, since the
  // type matches in any case.
  const TReplyTable empty = ReadTableReply(
      "<Table><Structure><Field Name=\"n\" Type=\"INT\"/></Structure><Data>\n  </Data></Table>");
  EXPECT_EQ(empty.Fields.size(), 1u);
  EXPECT_TRUE(empty.Records.empty());
}
