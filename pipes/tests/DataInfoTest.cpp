/*
 * Checks the fixed text layout that TDataInfo writes and reads, and the list that owns received
 * items. A sender field 40 characters wide is followed by the code in four columns, one kind digit
 * and one last-flag digit, so the payload starts at position 46. In these cases kind digit 0 is a
 * command, 1 is text and 2 is XML. Reading tolerates only what keeps those columns in place.
 * TRreceivedList hands out items whose addresses stay fixed as more are added.
 */
#include "pipes/DataInfo.h"

#include <gtest/gtest.h>

namespace {

using namespace pipes;

// Three characters, a 36-character GUID and a closing brace make exactly 40, so this sender fills
// its field with no padding.
const std::string kGuidPipe = "CL{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";

// For "agent", 35 spaces right-align the name in 40 columns, "   0" is the code, 1 the kind and 1
// the last flag; the empty payload adds nothing.
TEST(DataInfo, TextLayoutOfEveryField) {
  struct Case {
    std::string sender;
    int code;
    TMessageKind kind;
    bool last;
    std::string payload;
    std::string text;
  } cases[] = {
      {"agent", 0, mkText, true, "", std::string(35, ' ') + "agent" + "   011"},
      {kGuidPipe, -1, mkXml, false, "<x/>", kGuidPipe + "  -120<x/>"},
      {"p", 9999, mkText, true, "ok", std::string(39, ' ') + "p" + "999911ok"},
      {"p", -999, mkText, true, "", std::string(39, ' ') + "p" + "-99911"},
  };
  for (const auto& c : cases) {
    TDataInfo out;
    out.FCode = c.code;
    out.FKind = c.kind;
    out.FLast = c.last;
    out.FData = c.payload;
    // ToText writes only the fields from position 41 on, so the sender field is prepended
    // separately to build the whole text.
    const std::string text = FormatSenderField(c.sender) + out.ToText();
    EXPECT_EQ(text, c.text);

    TDataInfo in;
    ASSERT_TRUE(in.FromText(text)) << text;
    EXPECT_EQ(in.FSender, c.sender);
    EXPECT_EQ(in.FCode, c.code);
    EXPECT_EQ(in.FKind, c.kind);
    EXPECT_EQ(in.FLast, c.last);
    EXPECT_EQ(in.FData, c.payload);
    // Plain text and XML carry no command, and reading always leaves FDone false.
    EXPECT_EQ(in.FCommand, ciNone);
    EXPECT_FALSE(in.FDone);
  }
}

TEST(DataInfo, ReadingIsTolerantWhereTheLayoutAllowsAndRefusesNonNumbers) {
  // Two blanks, a tab, "name" and 33 more blanks make 40 columns; reading trims the whitespace on
  // both sides.
  const std::string sender = "  \tname  " + std::string(31, ' ');
  struct Case {
    std::string fields;  // positions 41 onwards
    bool accepted;
    int code;
    bool last;
    std::string payload;
  } cases[] = {
      {"  12" "1" "1" "x", true, 12, true, "x"},
      {"+  1" "1" "1", false, 0, false, ""},
      {"  +1" "1" "1", true, 1, true, ""},
      {"0001" "1" "2" "x", true, 1, false, "x"},  // only "1" is last
      {"   1" "1", true, 1, false, ""},            // flag missing: not last
      {"   1" "x" "1", false, 0, false, ""},       // kind not a digit
      {"  1 " "1" "1", false, 0, false, ""},       // blank after the digits
      {" - 1" "1" "1", false, 0, false, ""},
      {"    " "1" "1", false, 0, false, ""},
      {"  ab" "1" "1", false, 0, false, ""},
      {"   1", false, 0, false, ""},               // kind missing
      {"", false, 0, false, ""},
  };
  for (const auto& c : cases) {
    TDataInfo in;
    // Every case shares the same sender, so acceptance depends only on the code, kind and flag
    // columns.
    EXPECT_EQ(in.FromText(sender + c.fields), c.accepted) << "[" << c.fields << "]";
    if (!c.accepted) continue;
    EXPECT_EQ(in.FSender, "name");
    EXPECT_EQ(in.FCode, c.code);
    EXPECT_EQ(in.FLast, c.last);
    EXPECT_EQ(in.FData, c.payload);
  }
  // Text shorter than the sender field is refused.
  TDataInfo shorter;
  EXPECT_FALSE(shorter.FromText("too short"));
}

// FDone is set beforehand to show that FromText clears it; the quoted parameter is stored without
// quotes in FParams[1], while FData keeps the quotes.
TEST(DataInfo, CommandPayloadIsParsedAndKeptWhole) {
  TDataInfo in;
  in.FDone = true;
  ASSERT_TRUE(in.FromText(FormatSenderField(kGuidPipe) + "   001" + "backup \"0A1B\""));
  EXPECT_EQ(in.FKind, mkCommand);
  EXPECT_EQ(in.FData, "backup \"0A1B\"");
  EXPECT_EQ(in.FCommand, ciBackup);
  EXPECT_EQ(in.FParams[1], "0A1B");
  EXPECT_EQ(in.FParamCount, 0);
  EXPECT_FALSE(in.FDone);

  // Assign carries the parsed command and its parameters along with the sender.
  TDataInfo copy;
  copy.Assign(in);
  EXPECT_EQ(copy.FSender, kGuidPipe);
  EXPECT_EQ(copy.FCommand, ciBackup);
  EXPECT_EQ(copy.FParams[1], "0A1B");
}

// The first pointer must still be valid after 100 more Adds, so the list cannot store its items in
// a buffer that moves when it grows.
TEST(ReceivedList, OwnsItemsAtStableAddressesInArrivalOrder) {
  TRreceivedList list;
  TDataInfo* first = list.Add();
  first->FData = "one";
  for (int i = 0; i < 100; ++i) list.Add();
  EXPECT_EQ(list.Count(), 101u);
  EXPECT_EQ(list.Items(0), first);
  EXPECT_EQ(list.Items(0)->FData, "one");
  EXPECT_TRUE(list.Items(100)->FLast);  // a new message is last by default
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
