/*
 * Tests the hex payload codec, which compresses bytes with zlib at level 9 and writes them as
 * upper-case hex, and decodes hex text back into a string or a stream. The tests cover round trips
 * around the block size, agreement with zlib's own uncompress, and tolerance of a single trailing
 * character and of lower-case digits. They also check the exact error texts for bad input, and the
 * error cases require that a failed decode leaves the destination stream empty.
 */
#include "jobs/model/HexPayload.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <sstream>

using jobs::PayloadError;

namespace {

// Fills the buffer mostly with the letters a to c and makes about one byte in seven fully random,
// so the data compresses yet still contains arbitrary byte values. The same seed always gives the
// same bytes.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 3);
  return bytes;
}

// Returns the message of the PayloadError raised by decoding, or "no error" when decoding
// succeeds; exceptions of any other type pass through.
std::string ErrorOf(const std::string& hex) {
  try {
    jobs::CompressedHexToString(hex);
  } catch (const PayloadError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

// Both encoders must produce the same fixed text, and decoding that text must give an empty string
// rather than an error.
TEST(HexPayload, TheEmptyInputGivesTheHexOfAnEmptyLevel9ZlibStream) {
  EXPECT_EQ(jobs::StringToCompressedHex(""), "78DA030000000001");
  std::stringstream empty;
  EXPECT_EQ(jobs::StreamToCompressedHex(empty), "78DA030000000001");
  EXPECT_EQ(jobs::CompressedHexToString("78DA030000000001"), "");
}

TEST(HexPayload, BytesSurviveAroundTheBlockSize) {
  // The sizes sit just below, at and just above PayloadBlockSize, at several of its multiples and
  // at one large size, so each block boundary is crossed in turn.
  for (size_t size : {size_t{0}, size_t{1}, jobs::PayloadBlockSize - 1, jobs::PayloadBlockSize,
                      jobs::PayloadBlockSize + 1, 3 * jobs::PayloadBlockSize, size_t{200000}}) {
    // Seeding with the size gives each case its own reproducible data.
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    std::stringstream source(bytes);
    source.seekg(size / 2);  // compression always starts at position 0
    const std::string hex = jobs::StreamToCompressedHex(source);
    EXPECT_EQ(hex, jobs::StringToCompressedHex(bytes));
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(hex.substr(0, 4), "78DA");  // zlib header of level 9

    std::stringstream dest;
    jobs::CompressedHexToStream(hex, dest);
    // Reads the decoded bytes from the start of dest, whose get position has not moved during the
    // writes.
    std::string back((std::istreambuf_iterator<char>(dest)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, bytes) << size;
  }
}

TEST(HexPayload, OutputIsWhatZlibItselfExpands) {
  const std::string bytes = RandomBytes(50000, 7);
  const std::string hex = jobs::StringToCompressedHex(bytes);
  std::string compressed;
  // Turns each pair of hex digits back into one byte, giving the raw zlib stream.
  for (size_t i = 0; i < hex.size(); i += 2) compressed += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::string expanded(bytes.size(), '\0');
  // uncompress needs a buffer at least as large as its result and reports the real length back
  // through length, so the original size serves as the bound.
  uLongf length = expanded.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(expanded.data()), &length,
                       reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()), Z_OK);
  EXPECT_EQ(expanded, bytes);
}

TEST(HexPayload, AnOddTrailingCharacterAndLowerCaseDigitsAreAccepted) {
  const std::string hex = jobs::StringToCompressedHex("UTF-16 text");
  // A lone trailing character cannot form a whole byte and is ignored, whether or not it is a hex
  // digit.
  EXPECT_EQ(jobs::CompressedHexToString(hex + "F"), "UTF-16 text");
  EXPECT_EQ(jobs::CompressedHexToString(hex + "?"), "UTF-16 text");
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(jobs::CompressedHexToString(lower), "UTF-16 text");
}

TEST(HexPayload, BadTextIsRejectedAndWritesNothing) {
  const std::string good = jobs::StringToCompressedHex(RandomBytes(1000, 3));
  std::string flipped = good;
  // Position 20 lies past the four header digits, so only the compressed body or its check value
  // is damaged while the text stays valid hex.
  flipped[20] = flipped[20] == '0' ? '1' : '0';
  // Character positions in the expected messages count from 1. The space at index 4 is reported as
  // position 5, and in "0x..." the 'x' is reported as position 2. The single "7" fails as
  // unexpected end of data because a lone trailing digit is ignored, which leaves no data at all.
  const struct {
    std::string hex;
    std::string error;
  } cases[] = {
      {"", "payload is not a valid compressed stream: unexpected end of data"},
      {"7", "payload is not a valid compressed stream: unexpected end of data"},
      {"78DA0300000000", "payload is not a valid compressed stream: unexpected end of data"},
      {good.substr(0, good.size() / 2), "payload is not a valid compressed stream: unexpected end of data"},
      {"78DA 030000000001", "payload is not hexadecimal text: character at position 5"},
      {"G8DA030000000001", "payload is not hexadecimal text: character at position 1"},
      {"78DA03000000000x", "payload is not hexadecimal text: character at position 16"},
      {"0x78DA030000000001", "payload is not hexadecimal text: character at position 2"},
      {"48656C6C6F", "payload is not a valid compressed stream: incorrect header check"},
      {"78DA030000000002", "payload is not a valid compressed stream: incorrect data check"},
      {flipped, ""},  // the damage shows somewhere inside the stream
  };
  for (const auto& c : cases) {
    const std::string error = ErrorOf(c.hex);
    if (c.error.empty())
      EXPECT_EQ(error.rfind("payload is not a valid compressed stream: ", 0), 0u) << error;
    else
      EXPECT_EQ(error, c.error) << c.hex;
    // The stream decoder must throw the same error type and leave dest empty, so a caller never
    // receives half-decoded output.
    std::stringstream dest;
    EXPECT_THROW(jobs::CompressedHexToStream(c.hex, dest), PayloadError);
    EXPECT_TRUE(dest.str().empty()) << c.hex;
  }
}
