/*
 * Tests the registry of extended procedures. Names compare without regard to case but keep their
 * first spelling, and invalid names are refused. The list is saved to a file and loaded back, no
 * temporary file is left behind, and a malformed line makes Load throw.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "standin/ods/ExtendedProcRegistry.h"

namespace standin::ods {
namespace {

using Result = ExtendedProcRegistry::Result;

TEST(ExtendedProcRegistry, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  ExtendedProcRegistry r;
  EXPECT_EQ(r.Add("backupcommand", "libxp_arkwell.so"), Result::Ok);
  // A name differing only in case is a duplicate, whatever its library.
  EXPECT_EQ(r.Add("BackupCommand", "other.so"), Result::AlreadyExists);
  ASSERT_TRUE(r.Find("BACKUPCOMMAND").has_value());
  EXPECT_EQ(r.Find("BACKUPCOMMAND")->name, "backupcommand");
  EXPECT_EQ(r.Drop("BackupCommand"), Result::Ok);
  EXPECT_EQ(r.Drop("backupcommand"), Result::NotFound);
  EXPECT_FALSE(r.Find("backupcommand").has_value());
  // An empty name, a tab in a name and a newline in a library path are all refused.
  EXPECT_EQ(r.Add("", "x.so"), Result::InvalidName);
  EXPECT_EQ(r.Add("a\tb", "x.so"), Result::InvalidName);
  EXPECT_EQ(r.Add("x", "lib\nx.so"), Result::InvalidName);
}

TEST(ExtendedProcRegistry, SavesAndLoadsItsFile) {
  char pattern[] = "/tmp/odsregXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string path = std::string(pattern) + "/extended_procs";
  ExtendedProcRegistry r;
  // Loading a file that does not exist is not an error; the registry stays empty.
  r.Load(path);  // missing: empty
  EXPECT_TRUE(r.List().empty());
  r.Add("backupcommand", "/opt/arkwell/lib/libxp_arkwell.so");
  r.Add("xp_cmdshell", "xplog70.dll");
  r.Save(path);

  ExtendedProcRegistry loaded;
  loaded.Load(path);
  auto list = loaded.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].library, "/opt/arkwell/lib/libxp_arkwell.so");
  EXPECT_EQ(list[1].name, "xp_cmdshell");
  // Save must leave no temporary file beside the saved one.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // A line without a tab makes Load throw.
  std::ofstream(path) << "no tab here\n";
  EXPECT_THROW(loaded.Load(path), std::runtime_error);
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace standin::ods
