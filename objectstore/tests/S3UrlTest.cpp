#include "objectstore/S3Url.h"

#include <gtest/gtest.h>

#include "objectstore/S3Client.h"
#include "objectstore/S3Error.h"

namespace objectstore {
namespace {

TEST(S3Url, SplitsBucketAndKeyAndRejectsWhatNamesNoBucket) {
  struct Case {
    const char* text;
    const char* bucket;
    const char* key;
  } cases[] = {
      {"s3://b", "b", ""},
      {"s3://b/", "b", ""},
      {"S3://Backups/daily/", "Backups", "daily/"},
      {"s3://b/a/b/file.akb", "b", "a/b/file.akb"},
  };
  for (const auto& c : cases) {
    S3Url url = ParseS3Url(c.text);
    EXPECT_EQ(url.bucket, c.bucket) << c.text;
    EXPECT_EQ(url.key, c.key) << c.text;
  }
  for (const char* bad : {"s3://", "s3:///key"}) {
    try {
      ParseS3Url(bad);
      ADD_FAILURE() << bad;
    } catch (const S3Error& e) {
      EXPECT_EQ(e.kind(), S3Error::Kind::InvalidUrl) << bad;
    }
  }
  EXPECT_FALSE(IsS3Url("/var/backups"));
  // The fifth byte is 'b', not '/', so the scheme does not match.
  EXPECT_FALSE(IsS3Url("s3:/b"));
  EXPECT_EQ(ChildOf(ParseS3Url("s3://b/daily"), "x.akb").ToString(), "s3://b/daily/x.akb");
  EXPECT_EQ(ChildOf(ParseS3Url("s3://b"), "x.akb").ToString(), "s3://b/x.akb");
}

// A listing's key is used only where it lies, as written: an HTTP client folds dot segments
// into another path, so "backups/../../other/x.akb" would reach "other/x.akb".
TEST(S3Url, OnlyLiteralKeysDirectlyInTheFolderAreItsChildren) {
  struct Case {
    const char* folder;
    const char* key;
    bool child;
  } cases[] = {
      {"backups/", "backups/a.akb", true},      {"", "a.akb", true},
      {"backups/", "backups/../../other/victim.akb", false},
      {"backups/", "backups/./a.akb", false},   {"backups/", "backups/..", false},
      {"backups/", "backups/sub/a.akb", false}, {"backups/", "other/a.akb", false},
      {"backups/", "backups/", false},          {"backups", "backups/a.akb", false},
      {"a/../", "a/../x.akb", false},           {"", "../x.akb", false},
      {"backups/", "backups/..a.akb", true},
  };
  // "backups/..a.akb" passes because the segment "..a.akb" is not exactly ".."; "backups/" fails
  // because the name left after the folder is empty.
  for (const auto& c : cases) EXPECT_EQ(IsLiteralChildKey(c.folder, c.key), c.child) << c.folder << " | " << c.key;
  EXPECT_TRUE(HasDotSegment("."));
  EXPECT_TRUE(HasDotSegment("a/./b"));
  // ".b" and "c." are ordinary names: only whole segments equal to "." or ".." count.
  EXPECT_FALSE(HasDotSegment("a/.b/c."));
}

TEST(S3Url, EncodesKeysAsSignedRequestsNeed) {
  // With true, '/' stays as it is; with false it becomes %2F. Space becomes %20 and '+' becomes
  // %2B, while '~' is kept.
  EXPECT_EQ(UriEncode("a b/c+d~e", true), "a%20b/c%2Bd~e");
  EXPECT_EQ(UriEncode("a/b=", false), "a%2Fb%3D");
  // Each byte of a multi-byte UTF-8 character is escaped on its own, with upper-case hex digits.
  EXPECT_EQ(UriEncode("\xc3\xa9", true), "%C3%A9");
}

}  // namespace
}  // namespace objectstore
