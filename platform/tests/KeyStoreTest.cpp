/*
 * Checks the file-backed key store: typed string, integer and binary values under
 * backslash-separated keys matched regardless of case, keys created, listed and deleted as a tree,
 * errors for bad paths, wrong types and damaged files, roots chosen by an environment variable,
 * and two processes writing at once without losing values. Each test gives the store a file in a
 * temporary folder and reads back through a new store or handle, so values come from the file.
 */
#include "platform/KeyStore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "TempFolder.h"

using platform::KeyStore;
using platform::KeyStoreError;
using platform::ValueType;

namespace {

// Replaces the store file with raw text to give the parser damaged content.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(KeyStore, TypedValuesSurviveARoundTripThroughTheFile) {
  platform::testing::TempFolder dir;
  KeyStore store(dir / "reg");
  auto key = store.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL", true);
  ASSERT_TRUE(key);
  // Backslashes, a percent sign, a newline, a tab and a DEL byte exercise the escaping of string
  // values in the file.
  const std::string awkward = "C:\\Program Files\\50% @ here\n\ttab\x7f";
  key->WriteString("MSSQLSERVER", awkward);
  // The empty name is a value of its own.
  key->WriteString("", "default value");
  key->WriteString("Empty", "");
  key->WriteInteger("Min", INT32_MIN);
  key->WriteInteger("Max", INT32_MAX);
  key->WriteBinary("Blob", {0x00, 0xFF, 0x25, 0x40});
  key->WriteBinary("NoBytes", {});

  // A new store reads the file again; the path in other case finds the key, and Path gives the
  // spelling it was created with.
  auto again = KeyStore(dir / "reg").OpenKey("software\\MICROSOFT\\microsoft sql server\\instance names\\sql", false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Path(), "SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL");
  EXPECT_EQ(again->ReadString("mssqlserver"), awkward);
  EXPECT_EQ(again->ReadString(""), "default value");
  EXPECT_EQ(again->ReadString("EMPTY"), "");
  EXPECT_EQ(again->ReadInteger("min"), INT32_MIN);
  EXPECT_EQ(again->ReadInteger("max"), INT32_MAX);
  EXPECT_EQ(again->ReadBinary("blob"), (std::vector<std::uint8_t>{0x00, 0xFF, 0x25, 0x40}));
  EXPECT_TRUE(again->ReadBinary("NoBytes").empty());
  // Names come back in the order written, with their first spelling.
  EXPECT_EQ(again->ValueNames(), (std::vector<std::string>{"MSSQLSERVER", "", "Empty", "Min", "Max", "Blob", "NoBytes"}));
  EXPECT_EQ(again->TypeOf("Blob"), ValueType::Binary);
  EXPECT_FALSE(again->TypeOf("absent"));
}

// A read of another type or of a missing name throws, and the message names key and value as
// K\Number.
TEST(KeyStore, ReadingAMissingValueOrAnotherTypeIsAnError) {
  platform::testing::TempFolder dir;
  auto key = KeyStore(dir / "reg").OpenKey("K", true);
  key->WriteString("Text", "12");
  key->WriteInteger("Number", 12);
  EXPECT_THROW(key->ReadInteger("Text"), KeyStoreError);
  EXPECT_THROW(key->ReadBinary("Text"), KeyStoreError);
  EXPECT_THROW(key->ReadString("Number"), KeyStoreError);
  EXPECT_THROW(key->ReadString("Missing"), KeyStoreError);
  try {
    key->ReadString("Number");
  } catch (const KeyStoreError& e) {
    EXPECT_NE(std::string(e.what()).find("K\\Number"), std::string::npos) << e.what();
  }
  key->WriteString("Number", "now text");  // a write may change the type
  EXPECT_EQ(key->ReadString("number"), "now text");
  // Overwriting with another type keeps one value per name, so there are still 2.
  EXPECT_EQ(key->ValueNames().size(), 2u);
}

TEST(KeyStore, KeysAreCreatedListedAndDeletedAsATree) {
  platform::testing::TempFolder dir;
  KeyStore store(dir / "sub/folder/reg");  // folders are created on the first write
  EXPECT_FALSE(store.OpenKey("A\\B", false));
  EXPECT_FALSE(store.KeyExists("A"));
  // Leading and trailing separators are ignored and the parents A and A\B are made too; "a\D"
  // joins the same A.
  store.OpenKey("\\A\\B\\C\\", true);
  store.OpenKey("a\\D", true);
  store.OpenKey("AB", true);
  EXPECT_TRUE(store.KeyExists("a\\b"));
  // Only direct children are listed, so C does not show under A.
  EXPECT_EQ(store.OpenKey("A", false)->SubKeyNames(), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(store.OpenKey("", false)->SubKeyNames(), (std::vector<std::string>{"A", "AB"}));

  auto c = store.OpenKey("A\\B\\C", false);
  // Deleting removes the whole subtree; a handle to a deleted key then throws on write, and
  // deleting a missing key does nothing.
  store.DeleteKey("a\\B");
  EXPECT_FALSE(store.KeyExists("A\\B"));
  EXPECT_FALSE(store.KeyExists("A\\B\\C"));
  EXPECT_TRUE(store.KeyExists("A\\D"));
  EXPECT_TRUE(store.KeyExists("AB"));  // a name that merely starts the same stays
  EXPECT_THROW(c->WriteString("x", "y"), KeyStoreError);  // its key is gone
  EXPECT_NO_THROW(store.DeleteKey("Not\\There"));
}

TEST(KeyStore, BadPathsAndDamagedFilesAreReported) {
  platform::testing::TempFolder dir;
  KeyStore store(dir / "reg");
  // Empty path parts from doubled separators are refused, and so is deleting the root "".
  for (const char* path : {"A\\\\B", "A\\\\", "\\\\A"}) EXPECT_THROW(store.OpenKey(path, true), KeyStoreError) << path;
  EXPECT_THROW(store.DeleteKey(""), KeyStoreError);

  const std::string header = "arkwell-registry 1\n";
  // Each must throw: a wrong header or version, an integer with junk or above INT32_MAX,
  // odd-length or non-hex binary, an incomplete percent escape, an unknown type, a value with no
  // data, and a line of spaces.
  const struct {
    const char* content;
  } damaged[] = {
      {"not a registry\n"},
      {"arkwell-registry 2\nkey A\n"},
      {"arkwell-registry 1\nkey A\ninteger N 12x\n"},
      {"arkwell-registry 1\nkey A\ninteger N 2147483648\n"},
      {"arkwell-registry 1\nkey A\nbinary N ABC\n"},
      {"arkwell-registry 1\nkey A\nbinary N ZZ\n"},
      {"arkwell-registry 1\nkey A\nstring N %4\n"},
      {"arkwell-registry 1\nkey A\nfloat N 1\n"},
      {"arkwell-registry 1\nkey A\nstring N\n"},
      {"arkwell-registry 1\n   \n"},
  };
  for (const auto& c : damaged) {
    WriteText(dir / "reg", c.content);
    EXPECT_THROW(store.OpenKey("A", false), KeyStoreError) << c.content;
  }
  // Names in the file are percent-escaped, %20 being a space, and the lookup ignores case.
  WriteText(dir / "reg", header + "key A%20B\nstring N x\n");
  EXPECT_EQ(store.OpenKey("a b", false)->ReadString("n"), "x");
}

// Machine and User are separate files under ARKWELL_REGISTRY_DIR, the machine one named "machine".
TEST(KeyStore, RootsFollowTheRegistryFolderVariable) {
  platform::testing::TempFolder dir;
  ::setenv("ARKWELL_REGISTRY_DIR", dir.Path().c_str(), 1);
  KeyStore::Machine().OpenKey("M", true);
  KeyStore::User().OpenKey("U", true);
  EXPECT_EQ(KeyStore::Machine().FilePath(), dir / "machine");
  EXPECT_TRUE(KeyStore::Machine().KeyExists("M"));
  EXPECT_FALSE(KeyStore::Machine().KeyExists("U"));
  EXPECT_TRUE(KeyStore::User().KeyExists("U"));
  ::unsetenv("ARKWELL_REGISTRY_DIR");
}

// Two forked children write 40 values each to one key through the shared file; 80 names at the end
// mean neither write overwrote the other's.
TEST(KeyStore, TwoProcessesWritingAtOnceLoseNothing) {
  platform::testing::TempFolder dir;
  KeyStore store(dir / "reg");
  store.OpenKey("Shared", true);
  const int kWrites = 40;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    if (children[child] == 0) {
      auto key = store.OpenKey("Shared", false);
      for (int i = 0; i < kWrites; ++i) key->WriteInteger("p" + std::to_string(child) + "_" + std::to_string(i), i);
      ::_exit(0);
    }
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(store.OpenKey("Shared", false)->ValueNames().size(), 2u * kWrites);
}
