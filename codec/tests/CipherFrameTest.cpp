/*
 * Checks the text encodings chosen by numeric id, the cipher registry, chained protections and a
 * few buffer helpers. EncodeToFormat and DecodeFromFormat must invert each other for each id,
 * decoding tolerates prefixes, separators and missing padding, and errors carry fixed messages.
 * Protections link through SetChain, which must refuse cycles, and they process streams and
 * buffers in place.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "codec/CipherRegistry.h"
#include "codec/CipherUtil.h"
#include "codec/Errors.h"
#include "codec/PasswordCipher.h"
#include "codec/StringFormat.h"

namespace codec {
namespace {

TEST(StringFormatTest, EncodingsAndDecodings) {
  struct Case {
    int id;
    std::string data;
    std::string text;
  };
  // By these cases, id 16 gives upper-case hex and 1016 lower-case, 4196 pads with '=', -1 gives
  // the same text as 4196, and 1 copies bytes unchanged.
  const Case cases[] = {
      {1, "abc", "abc"},
      {16, "\x01\xAB\xff", "01ABFF"},
      {1016, "\x01\xAB\xff", "01abff"},
      {4196, "abc", "YWJj"},
      {-1, "ab", "YWI="},
      {4196, "a", "YQ=="},
      {21845, "Cat", "#0V%T"},
      {22616, "Cat", "1Eq3o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(EncodeToFormat(c.data.data(), int(c.data.size()), c.id), c.text);
    EXPECT_EQ(DecodeFromFormat(c.text.data(), int(c.text.size()), c.id), c.data);
  }
}

TEST(StringFormatTest, LenientDecodingRules) {
  // A length of -1 reads up to the terminating zero; the "0x" prefix throws away the digits seen
  // before it.
  EXPECT_EQ(DecodeFromFormat("12 0xAbCd", -1, 16), "\xAB\xCD");  // restarts at the prefix
  EXPECT_EQ(DecodeFromFormat("$ff", -1, 16), "\xFF");
  EXPECT_EQ(DecodeFromFormat("YW\r\nJj", -1, 4196), "abc");  // separators skipped
  // Missing '=' padding still decodes.
  EXPECT_EQ(DecodeFromFormat("YWI", -1, 4196), "ab");        // missing padding
  // Id 0 gives empty text rather than an exception.
  EXPECT_EQ(EncodeToFormat("abc", -1, 0), "");
  EXPECT_EQ(EncodeToFormat(nullptr, 3, 16), "");
  const std::string long45(50, 'x');  // UU: lines of at most 45 bytes
  const std::string uu = EncodeToFormat(long45.data(), 50, 21845);
  // 50 bytes fill a first line of 45; its length character is 32 + 45, which is 'M'.
  EXPECT_EQ(uu[0], 'M');
  EXPECT_EQ(DecodeFromFormat(uu.data(), int(uu.size()), 21845), long45);
}

TEST(StringFormatTest, ErrorsNameTheFormat) {
  try {
    EncodeToFormat("abc", 3, 999);
    FAIL();
  } catch (const EStringFormat& e) {
    EXPECT_STREQ(e.what(), "String Format \"999\" not exists.");
  }
  try {
    // Three characters are too few for the line that the '#' length character announces.
    DecodeFromFormat("#0V", 3, 21845);  // line cut short
    FAIL();
  } catch (const EStringFormat& e) {
    EXPECT_STREQ(e.what(), "Input is not an valid UU Coding Format.");
  }
  // With the check flag set the short line is refused; without it any text is accepted.
  EXPECT_FALSE(FindStringFormat(21845).IsValidInput("#0V", true));
  EXPECT_TRUE(FindStringFormat(21845).IsValidInput("anything", false));
}

TEST(CipherRegistryTest, NamesAndReplacement) {
  const auto& registry = GetCipherRegistry();
  ASSERT_FALSE(registry.empty());
  // Entries read "ShortName=Comment"; the first is Rijndael with an empty comment.
  EXPECT_EQ(registry[0].Text, "Rijndael=");
  const std::size_t before = registry.size();
  TCipherClass custom{"TCipher_Test", [] { return std::make_unique<TCipher_Rijndael>(); }};
  // An empty name falls back to the class name without its "TCipher_" prefix.
  EXPECT_TRUE(AddCipherClass(custom, "", "first"));
  EXPECT_EQ(GetCipherRegistry().back().Text, "Test=first");
  // Adding the same class again trims the name and replaces the entry, so the registry grows by
  // only one.
  EXPECT_TRUE(AddCipherClass(custom, "  Named  ", "second"));
  EXPECT_EQ(GetCipherRegistry().size(), before + 1);
  EXPECT_EQ(GetCipherRegistry().back().Text, "Named=second");
  // A class without a factory is refused.
  EXPECT_FALSE(AddCipherClass(TCipherClass{"TCipher_None", nullptr}, "", ""));
}

TEST(ProtectionTest, CircularChainIsRefusedAndOldChainKept) {
  auto a = std::shared_ptr<TProtection>(MakePasswordCipher("a", 0));
  auto b = std::shared_ptr<TProtection>(MakePasswordCipher("b", 0));
  EXPECT_THROW(a->SetChain(a), EProtection);
  a->SetChain(b);
  try {
    // Linking b to a would close the loop a -> b -> a; after the throw, b's chain is still empty
    // and a's is unchanged.
    b->SetChain(a);
    FAIL();
  } catch (const EProtection& e) {
    EXPECT_STREQ(e.what(), "Circular Protection detected, Protection Object is invalid.");
  }
  EXPECT_EQ(b->Chain(), nullptr);
  EXPECT_EQ(a->Chain(), b);
  b->SetChain(nullptr);
  a->SetChain(nullptr);
}

TEST(ProtectionTest, ChainedBufferAndStreamInPlace) {
  auto outer = MakePasswordCipher("outer", 0);
  outer->SetChain(std::shared_ptr<TProtection>(MakePasswordCipher("inner", 1)));
  std::string data(10000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i % 251);
  std::stringstream stream(data, std::ios::in | std::ios::out | std::ios::binary);
  // Size -1 processes the stream to its end and writes the result back over it.
  outer->ProcessStream(stream, nullptr, -1, actForward);
  const std::string coded = stream.str();
  EXPECT_EQ(coded.size(), data.size());
  EXPECT_FALSE(coded == data);
  // Pieces of 4096 bytes chain on, so one buffer call gives the same bytes.
  std::string buffer = data;
  outer->ProcessBuffer(reinterpret_cast<std::uint8_t*>(buffer.data()), std::int64_t(buffer.size()), actForward);
  EXPECT_TRUE(buffer == coded);
  // Going backward with the same chain restores the plain bytes.
  outer->ProcessBuffer(reinterpret_cast<std::uint8_t*>(buffer.data()), std::int64_t(buffer.size()), actBackward);
  EXPECT_TRUE(buffer == data);
  outer->ProcessStream(stream, nullptr, -1, actBackward);
  EXPECT_TRUE(stream.str() == data);
}

TEST(ProtectionTest, StringRoundTripThroughDefaultFormat) {
  auto cipher = MakePasswordCipher("text", 0);
  const std::string text = cipher->ProcessString("hello world", actForward, -1);
  EXPECT_EQ(cipher->ProcessString(text, actBackward, -1), "hello world");
  // Empty input gives empty output.
  EXPECT_EQ(cipher->ProcessString("", actForward, -1), "");
}

TEST(CipherUtilTest, BufferRoutines) {
  // A null buffer or a zero length returns the state as given.
  EXPECT_EQ(RandomizeBuffer(1234, nullptr, 5), 1234u);
  std::uint8_t empty[1] = {9};
  EXPECT_EQ(RandomizeBuffer(1234, empty, 0), 1234u);
  std::uint8_t one[1] = {0};
  const std::uint32_t state = RandomizeBuffer(0, one, 1);
  EXPECT_EQ(state, 1u);  // (0 with low byte 0) * 134775813 + 1
  EXPECT_EQ(one[0], 0);
  const std::uint8_t a[3] = {1, 2, 3}, b[3] = {1, 5, 3};
  // Returns the difference of the first unequal bytes, 2 - 5.
  EXPECT_EQ(CompareBytes(a, b, 3), -3);
  EXPECT_EQ(CompareBytes(a, a, 3), 0);
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  // The top bit wraps round to bit 0, so 0x80000001 becomes 0x00000003.
  EXPECT_EQ(RotateLeft32(0x80000001u, 1), 3u);
  EXPECT_EQ(ShortClassName("TCipher_Rijndael"), "Rijndael");
}

}  // namespace
}  // namespace codec
