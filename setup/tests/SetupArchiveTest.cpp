/*
 * Checks the packed layout by round trip and by damage, and also the switch and instance-name
 * rules the setup relies on. Damaged files are made by flipping a byte of a packed file or by
 * writing entries and a trailer by hand. ErrorOf turns each read into the message it threw, so the
 * exact reason is compared.
 */
#include "setup/SetupArchive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "jobs/util/tests/TempFolder.h"
#include "setup/InstanceName.h"
#include "setup/Messages.h"
#include "setup/ServerSetup.h"

namespace setup {
namespace {

// The program's 9 bytes and the first file both contain a NUL, so sizes must come from the stored
// lengths, not terminators. An empty file must read back empty, and the bare program, having no
// trailer, carries none.
TEST(SetupArchive, PackedFilesReadBackAfterTheProgramAndAPlainFileCarriesNone) {
  TempFolder folder;
  const std::string program = folder / "program";
  std::ofstream(program, std::ios::binary) << std::string("\x7f" "ELF stub", 9);
  const std::string output = folder / "setup";
  WriteSetupFile(output, program, {{"arkwell-service", std::string("a\0b", 3)}, {"empty.so", ""}});
  const auto files = ReadPackedFiles(output);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Name, "arkwell-service");
  EXPECT_EQ(files[0].Bytes, std::string("a\0b", 3));
  EXPECT_EQ(files[1].Bytes, "");
  EXPECT_TRUE(ReadPackedFiles(program).empty());
}

// The writer packs any name; the refusal happens only on reading.
TEST(SetupArchive, ANameWithAFolderIsRefused) {
  TempFolder folder;
  const std::string program = folder / "program";
  std::ofstream(program) << "stub";
  WriteSetupFile(folder / "setup", program, {{"../escape", "x"}});
  EXPECT_THROW(ReadPackedFiles(folder / "setup"), std::runtime_error);
}

std::string ReadFile(const std::string& Path) {
  std::stringstream bytes;
  bytes << std::ifstream(Path, std::ios::binary).rdbuf();
  return bytes.str();
}

// Returns "<read>" when nothing is thrown, so an unexpected success shows in the failing
// comparison.
std::string ErrorOf(const std::string& File) {
  try {
    ReadPackedFiles(File);
    return "<read>";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

TEST(SetupArchive, AChangedByteOrASizePastTheEndIsRefused) {
  TempFolder folder;
  const std::string program = folder / "program";
  std::ofstream(program) << "stub";
  const std::string setup = folder / "setup";
  WriteSetupFile(setup, program, {{"arkwell-service", std::string(4096, 'a')}, {"libtapster.so", "b"}});

  std::string bytes = ReadFile(setup);
  // Here the file has 4 program bytes, then the agent's 4+15+8+32-byte header, so its content
  // spans offsets 63 to 4158. The whole file is 4233 bytes, so its middle, 2116, falls inside it.
  bytes[bytes.size() / 2] ^= 0x01;  // inside the agent's bytes
  std::ofstream(setup, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(ErrorOf(setup), std::string(msg::kDigestMismatch) + "arkwell-service");

  // One entry whose size is near 2^64, so that adding it to the offset wraps.
  std::string crafted = "stub";
  const auto put = [&](std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) crafted += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(1, 4);
  crafted += "a";
  // A size of 2^64-3 with only 3 bytes left: the read stops at the size check with kDamagedPayload
  // and never reaches the digest check.
  put(~std::uint64_t{0} - 2, 8);
  crafted += std::string(32, '\0') + "xyz";
  // The trailer points at offset 4, just past "stub".
  put(4, 8);
  crafted += "AKSETUP2";
  std::ofstream(setup, std::ios::binary | std::ios::trunc) << crafted;
  EXPECT_EQ(ErrorOf(setup), msg::kDamagedPayload);
}

// An empty name and MSSQLSERVER in any case both mean the default instance, given as ""; nullopt
// means the name is refused.
TEST(SetupInstanceName, FollowsTheServersRulesForInstanceNames) {
  struct Case {
    const char* value;
    std::optional<std::string> instance;
  } cases[] = {
      {"E2E", "E2E"},
      {"", ""},
      {"MSSQLSERVER", ""},
      {"MsSqlServer", ""},
      {"_Sql$2#", "_Sql$2#"},
      {"&A", "&A"},
      {"#temp", "#temp"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},  // letters of another script
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"ABCDEFGHIJKLMNOPQ", std::nullopt},  // 17 characters
      {"../../../../somewhere", std::nullopt},
      {"a/b", std::nullopt},
      {".", std::nullopt},
      {"1st", std::nullopt},
      {"$a", std::nullopt},
      {"a-b", std::nullopt},
      {"a b", std::nullopt},
      {"a'b", std::nullopt},
      {"a\\b", std::nullopt},
      {"a@b", std::nullopt},
      {"a&b", std::nullopt},
      {"DEFAULT", std::nullopt},
      {"default", std::nullopt},
      {"Select", std::nullopt},
      {"a\xC3", std::nullopt},          // cut UTF-8
      {"a\xC0\xAF", std::nullopt},      // an overlong "/"
      {"a\xE2\x98\x83", std::nullopt},  // a snowman is no letter
  };
  // Streams the input so a failing case is named.
  for (const auto& c : cases) EXPECT_EQ(InstanceFromSwitch(c.value), c.instance) << c.value;
}

// Each value follows its switch with no separator, so "/SQLUSER" alone gives an empty login and
// "/PASSWORDS/p f" gives the path "/p f". A run without /PASSWORDS, or with an unknown switch such
// as /SVCPW, throws std::invalid_argument.
TEST(SetupSwitches, ValuesFollowTheirNamesAndThePasswordFileIsRequired) {
  const TSetupOptions options =
      ParseSwitches({"/VERYSILENT", "/SUPPRESSMSGBOXES", "/INENAMEE2E", "/SVCUSERroot", "/SQLUSER", "/PASSWORDS/p f"});
  EXPECT_EQ(options.Instance, "E2E");
  EXPECT_EQ(options.ServiceAccount, "root");
  EXPECT_EQ(options.SqlLogin, "");
  EXPECT_EQ(options.PasswordFile, "/p f");
  EXPECT_THROW(ParseSwitches({"/INENAMEE2E"}), std::invalid_argument);
  EXPECT_THROW(ParseSwitches({"/PASSWORDS/p", "/SVCPWsecret"}), std::invalid_argument);
}

}  // namespace
}  // namespace setup
