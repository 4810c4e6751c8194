#include "setup/SetupArchive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "jobs/util/tests/TempFolder.h"
#include "setup/ServerSetup.h"

namespace setup {
namespace {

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

TEST(SetupArchive, ANameWithAFolderIsRefused) {
  TempFolder folder;
  const std::string program = folder / "program";
  std::ofstream(program) << "stub";
  WriteSetupFile(folder / "setup", program, {{"../escape", "x"}});
  EXPECT_THROW(ReadPackedFiles(folder / "setup"), std::runtime_error);
}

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
