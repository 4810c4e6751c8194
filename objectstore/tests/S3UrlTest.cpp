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
  EXPECT_FALSE(IsS3Url("s3:/b"));
  EXPECT_EQ(ChildOf(ParseS3Url("s3://b/daily"), "x.akb").ToString(), "s3://b/daily/x.akb");
  EXPECT_EQ(ChildOf(ParseS3Url("s3://b"), "x.akb").ToString(), "s3://b/x.akb");
}

TEST(S3Url, EncodesKeysAsSignedRequestsNeed) {
  EXPECT_EQ(UriEncode("a b/c+d~e", true), "a%20b/c%2Bd~e");
  EXPECT_EQ(UriEncode("a/b=", false), "a%2Fb%3D");
  EXPECT_EQ(UriEncode("\xc3\xa9", true), "%C3%A9");
}

}  // namespace
}  // namespace objectstore
