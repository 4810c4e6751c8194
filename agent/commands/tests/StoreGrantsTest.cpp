// The members' object-store grants: what each entry grants, taken literally, and which
// entries are refused.
#include <gtest/gtest.h>

#include "agent/AgentError.h"
#include "agent/commands/StoreGrants.h"

namespace agent {
namespace {

TEST(StoreGrants, AnEntryGrantsItsFolderAndNothingThatOnlyLooksLikeIt) {
  const std::vector<TStoreGrant> grants = ParseStoreGrants(" s3://b/pre ; S3://whole ;;s3://b/deep/er/");
  ASSERT_EQ(grants.size(), 3u);
  // A folder entry gets a trailing slash, and a bucket-only entry gets an empty prefix that grants
  // the whole bucket.
  EXPECT_EQ(grants[0].Prefix, "pre/");
  EXPECT_EQ(grants[1].Prefix, "");
  // Each case pairs a location and its use with the expected verdict. A Folder use accepts the
  // granted folder itself, with or without its slash. An Object use needs a name strictly inside
  // that folder.
  const struct {
    const char* url;
    TStoreUse use;
    bool granted;
  } cases[] = {
      {"s3://b/pre/x.akb", TStoreUse::Object, true},
      {"s3://b/pre/sub/x.akb", TStoreUse::Object, true},
      {"s3://b/pre/*.akb", TStoreUse::Object, true},
      {"s3://b/pre", TStoreUse::Folder, true},
      {"s3://b/pre/", TStoreUse::Folder, true},
      {"s3://b/pre/sub", TStoreUse::Folder, true},
      {"s3://whole/", TStoreUse::Folder, true},
      {"s3://whole/any/x.akb", TStoreUse::Object, true},
      {"s3://b/deep/er/x.akb", TStoreUse::Object, true},
      {"s3://b/pre", TStoreUse::Object, false},  // an object named like the folder lies outside it
      {"s3://b/pre/", TStoreUse::Object, false},
      {"s3://b/prefix2/x.akb", TStoreUse::Object, false},
      {"s3://b/prefix2", TStoreUse::Folder, false},
      {"s3://b/", TStoreUse::Folder, false},
      {"s3://b/deep/", TStoreUse::Folder, false},
      {"s3://", TStoreUse::Folder, false},
      {"s3://bb/pre/x.akb", TStoreUse::Object, false},
      {"s3://B/pre/x.akb", TStoreUse::Object, false},
      {"s3://b/pre/../other/x.akb", TStoreUse::Object, false},
      {"s3://b/pre/./x.akb", TStoreUse::Object, false},
      {"s3://b/pre/..", TStoreUse::Folder, false},
      {"s3://b/pre//x.akb", TStoreUse::Object, false},
      {"s3://b//pre/x.akb", TStoreUse::Object, false},
      {"s3://b/pre/%2e%2e/other/x.akb", TStoreUse::Object, false},
      {"s3://b/pre/%2Fx.akb", TStoreUse::Object, false},
      {"s3://b/pre/..\\other\\x.akb", TStoreUse::Object, false},
      {"s3://b/pre/x\n.akb", TStoreUse::Object, false},
      {"/local/pre/x.akb", TStoreUse::Object, false},
  };
  // The failing URL is streamed so a broken case names itself.
  for (const auto& c : cases) EXPECT_EQ(IsGrantedLocation(grants, c.url, c.use), c.granted) << c.url;
  // An empty grant list refuses everything.
  EXPECT_FALSE(IsGrantedLocation({}, "s3://b/pre/x.akb", TStoreUse::Object)) << "nothing is granted by default";
}

TEST(StoreGrants, AnEntryThatIsNoLiteralLocationIsRefused) {
  // Empty text is no error and yields no grants.
  EXPECT_TRUE(ParseStoreGrants("").empty());
  // Each bad entry follows a valid one, so one refused entry makes the whole list throw. The
  // entries cover a bare scheme, a local path, dot segments, a doubled slash, a percent escape, a
  // placeholder and a wildcard.
  for (const char* entry : {"s3://", "/var/backups", "s3://b/../c", "s3://b/a//c", "s3://b/%61", "s3://./x", "s3://b/<database>",
                            "s3://b/a*"})
    EXPECT_THROW(ParseStoreGrants(std::string("s3://ok/;") + entry), EAgentError) << entry;
}

}  // namespace
}  // namespace agent
