/*
 * Unit tests for the wire layer that need no network. They cover text conversion between UTF-8,
 * UTF-16 and code page 1252, bounds checks in WireReader, and how PacketReader joins packets into
 * messages, drops ignored ones and rejects bad framing. The local Packet helper builds raw packets
 * whose length field can be pushed away from the real size, and the framing tests use that to
 * reach each failure.
 */
#include <gtest/gtest.h>

#include "standin/tds/PacketReader.h"
#include "standin/tds/Protocol.h"
#include "standin/tds/Wire.h"

namespace standin::tds {
namespace {

TEST(TextEncodingTest, RoundTripsAndReplacesWhatCannotBeEncoded) {
  struct Case {
    std::string utf8;
    std::string cp1252_back;  // after UTF-8 -> 1252 -> UTF-8
  };
  // Each case converts twice: through UTF-16, which must be lossless, and through 1252, where
  // anything without a 1252 code comes back as a question mark.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                  // é: in Latin-1 range
      {"\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5"},        // €: 0x80 in 1252
      {"\xF0\x9F\x98\x80", "?"},                       // emoji: outside 1252
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.utf8)), c.utf8);
    EXPECT_EQ(Cp1252ToUtf8(Utf8ToCp1252(c.utf8)), c.cp1252_back) << c.utf8;
  }
  // The UTF-16 result is a byte string, so one character outside the basic plane gives two 16-bit
  // units, which is four bytes.
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 4u);  // a surrogate pair
  // The two bytes form one little-endian unit that is a high surrogate with nothing after it. It
  // is decoded to the replacement sequence and does not throw.
  EXPECT_EQ(Utf16ToUtf8(std::string("\x00\xD8", 2)), "\xEF\xBF\xBD");  // lone surrogate
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xC3")), "\xEF\xBF\xBD");           // cut sequence
}

TEST(WireReaderTest, ReadsPastTheEndThrow) {
  WireReader r(std::string_view("\x01\x02\x03", 3));
  // Multi-byte values are little-endian, so the bytes 01 02 read as 0x0201. That leaves one byte,
  // too few for a second U16.
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_THROW(r.U16(), ProtocolError);
  WireReader text(std::string_view("\x05", 1));
  // The single byte is a character count, so the reader needs ten more bytes of UTF-16 text and
  // throws instead of reading short.
  EXPECT_THROW(text.BVarChar(), ProtocolError);  // 5 characters announced, none there
}

std::string Packet(uint8_t type, uint8_t status, std::string_view body, int length_delta = 0) {
  std::string p;
  // The length field covers header plus body, so a packet with a five-byte body announces
  // kHeaderSize plus five. length_delta skews the field without changing what is sent.
  size_t length = body.size() + kHeaderSize + static_cast<size_t>(length_delta);
  p += static_cast<char>(type);
  p += static_cast<char>(status);
  // Unlike values inside a message, the packet length is written high byte first.
  p += static_cast<char>(length >> 8);
  p += static_cast<char>(length & 0xFF);
  p.append(4, '\0');
  p.append(body);
  return p;
}

TEST(PacketReaderTest, JoinsPacketsFedInAnyPieces) {
  std::string stream = Packet(kSqlBatch, 0, "hello ") + Packet(kSqlBatch, kEndOfMessage, "world") +
                       Packet(kAttention, kEndOfMessage, "");
  PacketReader reader(1 << 20);
  // Feeding one byte at a time proves a header or body split across Feed calls is still assembled.
  // Feed returns false only on a framing error.
  for (char c : stream) ASSERT_TRUE(reader.Feed(std::string_view(&c, 1)));
  auto first = reader.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, kSqlBatch);
  // The first packet has status 0, so its body waits and is joined to the next one. The message
  // ends only at the packet carrying kEndOfMessage.
  EXPECT_EQ(first->payload, "hello world");
  auto second = reader.Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->type, kAttention);
  EXPECT_FALSE(reader.Next());
}

// The message is dropped, but handed on marked, as its sender waits for an answer.
TEST(PacketReaderTest, DropsTheContentOfAMessageMarkedIgnore) {
  PacketReader reader(1 << 20);
  // The message is "abc" and then an empty packet flagged end of message and ignore. The "abc"
  // already buffered is discarded along with it.
  ASSERT_TRUE(reader.Feed(Packet(kSqlBatch, 0, "abc") + Packet(kSqlBatch, kEndOfMessage | kIgnore, "") +
                          Packet(kSqlBatch, kEndOfMessage, "next")));
  auto ignored = reader.Next();
  ASSERT_TRUE(ignored);
  EXPECT_TRUE(ignored->ignored);
  EXPECT_EQ(ignored->payload, "");
  auto m = reader.Next();
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->ignored);
  EXPECT_EQ(m->payload, "next");
}

TEST(PacketReaderTest, RejectsBrokenFraming) {
  struct Case {
    const char* what;
    std::string stream;
    size_t limit;
  };
  const Case cases[] = {
      {"length below the header", Packet(kSqlBatch, kEndOfMessage, "abc", -8), 1 << 20},
      {"types mixed in one message", Packet(kSqlBatch, 0, "a") + Packet(kRpc, kEndOfMessage, "b"), 1 << 20},
      {"message over the limit", Packet(kSqlBatch, 0, "abcd") + Packet(kSqlBatch, kEndOfMessage, "efgh"), 6},
  };
  for (const Case& c : cases) {
    PacketReader reader(c.limit);
    EXPECT_FALSE(reader.Feed(c.stream)) << c.what;
    EXPECT_FALSE(reader.error().empty()) << c.what;
    // After a framing error nothing is handed out, not even a message that was finished before the
    // bad packet.
    EXPECT_FALSE(reader.Next()) << c.what;
  }
}

TEST(PacketReaderTest, WaitsForALengthThatPromisesMore) {
  PacketReader reader(1 << 20);
  std::string p = Packet(kSqlBatch, kEndOfMessage, "abc", 100);  // claims 100 bytes more than sent
  // A length that promises more bytes is not an error. Feed succeeds and Next waits for the rest.
  EXPECT_TRUE(reader.Feed(p));
  EXPECT_FALSE(reader.Next());
}

}  // namespace
}  // namespace standin::tds
