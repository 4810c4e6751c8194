/*
 * Checks how a pipe record's text is bounded and how its little-endian wire form is laid out. The
 * 12-byte header is Size, Kind and DataLength, four bytes each, and the data follows. Decoding
 * clears any stale data. The acknowledgement is a full record that holds the token.
 */
#include "pipes/PipeRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace pipes;

// Text length is the smaller of DataLength (0 if negative) and Size minus 12, then cut at the
// first zero byte. For example, Size 14 leaves room for 2 bytes, so "hello" with DataLength 5
// yields "he".
TEST(PipeRecord, TextIsBoundedByLengthBytesReadAndFirstZero) {
  struct Case {
    const char* what;
    int32_t size;
    int32_t dataLength;
    const char* data;
    const char* text;
  } cases[] = {
      {"whole text", 12 + 5, 5, "hello", "hello"},
      {"DataLength cuts", 12 + 5, 3, "hello", "hel"},
      {"first zero cuts", 12 + 5, 5, "he\0lo", "he"},
      {"bytes read cut a lying DataLength", 12 + 2, 5, "hello", "he"},
      {"negative DataLength counts as 0", 12 + 5, -7, "hello", ""},
      {"DataLength beyond the record", 12 + 5, 100000, "hello", "hello"},
      {"header only", 12, 5, "hello", ""},
      {"short read", 3, 5, "hello", ""},
  };
  for (const auto& c : cases) {
    TPipeRecord rec;
    // Filling with 'S' makes any read past those limits show up in the result.
    std::memset(rec.Data, 'S', sizeof rec.Data);  // stale contents of a reused buffer
    std::memcpy(rec.Data, c.data, 5);
    rec.Size = c.size;
    rec.DataLength = c.dataLength;
    EXPECT_EQ(RecordText(rec), c.text) << c.what;
  }
}

// FillDataRecord sets Size to 12 header bytes plus 3 characters, which is 15.
TEST(PipeRecord, WireFormIsLittleEndianAndDecodeKeepsNothingStale) {
  TPipeRecord rec;
  FillDataRecord(rec, "abc");
  EXPECT_EQ(rec.Size, 15);
  rec.DataLength = 0x01020304;
  uint8_t bytes[PipeRecordSize];
  EncodeRecord(rec, 15, bytes);
  const uint8_t header[] = {15, 0, 0, 0, pkData, 0, 0, 0, 4, 3, 2, 1, 'a', 'b', 'c'};
  EXPECT_EQ(std::memcmp(bytes, header, sizeof header), 0);

  TPipeRecord read;
  std::memset(read.Data, 'S', sizeof read.Data);
  // With only 14 bytes, Data holds "ab" and then zeros, including its final byte, so none of the
  // 'S' filler is left.
  DecodeRecord(bytes, 14, read);  // one character short
  EXPECT_EQ(read.Size, 14);
  EXPECT_EQ(read.Kind, pkData);
  EXPECT_EQ(read.DataLength, 0x01020304);
  EXPECT_EQ(std::string(read.Data, 3), std::string("ab\0", 3));
  EXPECT_EQ(read.Data[PipeDataSize - 1], 0);
  EXPECT_EQ(RecordText(read), "ab");

  // Fewer bytes than a header give DataLength 0 and empty text.
  DecodeRecord(bytes, 6, read);  // not even a header
  EXPECT_EQ(read.DataLength, 0);
  EXPECT_EQ(RecordText(read), "");
}

// Every byte after the token is zero, so the text stops exactly at the token.
TEST(PipeRecord, AcknowledgementIsAWholeRecordWithTheToken) {
  const TPipeRecord& ack = AckRecord();
  EXPECT_EQ(ack.Kind, pkData);
  EXPECT_EQ(ack.DataLength, PipeDataSize);
  EXPECT_EQ(ack.Size, PipeRecordSize);
  EXPECT_EQ(RecordText(ack), PipeAckToken);
  EXPECT_EQ(std::vector<char>(ack.Data + PipeAckToken.size(), ack.Data + PipeDataSize),
            std::vector<char>(PipeDataSize - PipeAckToken.size(), 0));
}

}  // namespace
