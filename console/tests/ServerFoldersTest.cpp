// The browser's path rules: where a path starts among the mount points, how it splits, and
// which names and files it takes.
#include <gtest/gtest.h>

#include "console/core/ServerFolders.h"

namespace console {
namespace {

// The mount list holds both a nested mount ("/srv/data" inside "/srv") and a sibling that shares a
// text prefix ("/srvx"). A mount holds a path only when the path equals it or goes on with a
// slash. So "/srv/database" falls to "/srv" even though its text starts with "/srv/data". Relative
// and empty paths find no mount and give "".
TEST(ServerFolders, APathStartsAtTheLongestMountPointThatHoldsIt) {
  const std::vector<std::string> mounts = {"/", "/srv", "/srv/data", "/srvx"};
  struct Case {
    const char* Path;
    const char* Mount;
    std::vector<std::string> Below;
  } cases[] = {
      {"/srv/data/backups/daily", "/srv/data", {"backups", "daily"}},
      {"/srv/database", "/srv", {"database"}},  // "/srv/data" does not hold "/srv/database"
      {"/srvx/", "/srvx", {}},
      {"/srv", "/srv", {}},
      {"/tmp//a/", "/", {"tmp", "a"}},
      {"/", "/", {}},
      {"relative/path", "", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LongestMountPoint(mounts, c.Path), c.Mount) << c.Path;
    // The split is checked only where a mount was found. Repeated and trailing slashes give no
    // empty components: "/tmp//a/" below "/" splits into "tmp" and "a", and "/srvx/" below "/srvx"
    // into nothing.
    if (*c.Mount) {
      EXPECT_EQ(ComponentsBelow(c.Mount, c.Path), c.Below) << c.Path;
    }
  }
  // A path outside every listed mount gives "" when the list has no root to fall back on.
  EXPECT_EQ(LongestMountPoint({"/srv"}, "/home/x"), "");
}

TEST(ServerFolders, ObjectStoreLocationsStartAtTheStoresDriveOnly) {
  const std::vector<std::string> drives = {"/", "/srv", kObjectStoreRoot};
  struct Case {
    const char* Path;
    const char* Drive;
    std::vector<std::string> Below;
  } cases[] = {
      {"s3://", kObjectStoreRoot, {}},
      {"s3://bucket", kObjectStoreRoot, {"bucket"}},
      {"s3://bucket/nightly/db/", kObjectStoreRoot, {"bucket", "nightly", "db"}},
      {"S3://Bucket/x", kObjectStoreRoot, {"Bucket", "x"}},  // the scheme in any case
      {"/srv/s3://x", "/srv", {"s3:", "x"}},  // a local folder of that name stays local
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LongestMountPoint(drives, c.Path), c.Drive) << c.Path;
    EXPECT_EQ(ComponentsBelow(c.Drive, c.Path), c.Below) << c.Path;
  }
  // With no store root among the drives, a store location has no drive at all.
  EXPECT_EQ(LongestMountPoint({"/"}, "s3://bucket/"), "");  // no store among the drives
  // Joined store paths end in a slash like local ones. The bare store root stays as it is under
  // WithoutTrailingSlash, as "/" does.
  EXPECT_EQ(JoinFolderPath(kObjectStoreRoot, {"bucket", "nightly"}), "s3://bucket/nightly/");
  EXPECT_EQ(WithoutTrailingSlash(kObjectStoreRoot), kObjectStoreRoot);
  EXPECT_EQ(WithoutTrailingSlash("s3://bucket/nightly/"), "s3://bucket/nightly");
}

TEST(ServerFolders, ABackupFolderIsALocalTemplateOrALocationNamingABucket) {
  for (const char* taken : {"/srv/backups", "/srv/<server>/", "s3://bucket", "s3://bucket/", "s3://bucket/nightly/",
                            "S3://bucket/<database>/full/"})
    EXPECT_FALSE(IsInvalidBackupFolder(taken)) << taken;
  for (const char* refused : {"", "/srv/a?b", "s3://", "s3:///prefix/", "s3://bu\"cket/", "s3://bucket/a*b/"})
    EXPECT_TRUE(IsInvalidBackupFolder(refused)) << refused;
}

// JoinFolderPath puts a slash after every component, so "/srv/data" with {"b"} gives
// "/srv/data/b/", while the root alone stays "/". FolderOfPath keeps that trailing slash. A bare
// name has no folder, and a path ending in a slash has no file name.
TEST(ServerFolders, NodePathsCarryATrailingSlashThatTheFolderEditDrops) {
  EXPECT_EQ(JoinFolderPath("/", {}), "/");
  EXPECT_EQ(JoinFolderPath("/", {"tmp", "a"}), "/tmp/a/");
  EXPECT_EQ(JoinFolderPath("/srv/data", {"b"}), "/srv/data/b/");
  EXPECT_EQ(WithoutTrailingSlash("/"), "/");
  EXPECT_EQ(WithoutTrailingSlash("/srv/data/"), "/srv/data");
  EXPECT_EQ(FolderOfPath("/srv/b/x.akb"), "/srv/b/");
  EXPECT_EQ(FileNameOfPath("/srv/b/x.akb"), "x.akb");
  EXPECT_EQ(FolderOfPath("x.akb"), "");
  EXPECT_EQ(FileNameOfPath("/srv/b/"), "");
}

// Refused names would name no folder or reach outside the chosen one: empty, "." or "..", a
// separator, a wildcard or a quote. Dots elsewhere, apostrophes and spaces are taken.
TEST(ServerFolders, NewFolderNamesStayInsideTheChosenFolder) {
  for (const char* refused : {"", ".", "..", "a/b", "/", "a?b", "a\"b"}) EXPECT_FALSE(IsAllowedNewFolderName(refused)) << refused;
  for (const char* taken : {"a", "...", ".hidden", "it's", "a b"}) EXPECT_TRUE(IsAllowedNewFolderName(taken)) << taken;
}

// With the last argument false, only an exact, case-sensitive match of the whole final extension
// is shown, so "X.AKB", "a.akb.txt" and "d.m" are hidden. With true, every name is shown whatever
// the kind.
TEST(ServerFolders, TheFileTypeFilterComparesExtensionsWithCase) {
  struct Case {
    const char* Name;
    TFileKind Kind;
    bool Shown;
  } cases[] = {
      {"a.akb", fkBackupFiles, true},     {"X.AKB", fkBackupFiles, false}, {"a.akb.txt", fkBackupFiles, false},
      {"akb", fkBackupFiles, false},      {"d.mdf", fkDatabaseFiles, true}, {"d.ndf", fkDatabaseFiles, true},
      {"d.ldf", fkDatabaseFiles, true},   {"d.MDF", fkDatabaseFiles, false},
      {"d.m", fkDatabaseFiles, false},  // a part of an extension is none of them
      {"d.akb", fkDatabaseFiles, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowsFile(c.Name, c.Kind, false), c.Shown) << c.Name;
    EXPECT_TRUE(ShowsFile(c.Name, c.Kind, true)) << c.Name;
  }
}

}  // namespace
}  // namespace console
