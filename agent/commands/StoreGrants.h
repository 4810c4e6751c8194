#pragma once
// The object-store locations a full caller has granted to arkwell-admin members: the
// agent's option S3MemberPrefixes, entries "s3://bucket" (the whole bucket) or
// "s3://bucket/prefix" separated by ';'. An entry's prefix is a folder: "s3://b/pre" grants
// the keys under "pre/", never "prefix2/...". Empty (the default): members use no location
// of the store. Pure functions; any thread.
//
// A member's location is judged as the key it names, taken literally: a key with a "." or
// ".." segment, an empty segment ("//"), a '%', a '\' or a control character is granted by
// no entry, as a client or gateway could make another key of it. An entry may in addition
// hold no token or mask character ('<', '>', '*', '?', '['), which a job's names expand.
#include <string>
#include <vector>

namespace agent {

struct TStoreGrant {
  std::string Bucket;
  std::string Prefix;  // "" (the whole bucket) or ending with '/'
};

// The entries of Text. Throws EAgentError (msg::kStoreGrantRefused and the entry) for an
// entry that is no literal s3:// location.
std::vector<TStoreGrant> ParseStoreGrants(const std::string& Text);

// How a location is used: as a folder (listed, written into or purged; "s3://b/pre" and
// "s3://b/pre/" are the same folder) or as an object (read, written or matched by a mask).
enum class TStoreUse { Folder, Object };

// Whether Url lies under one of Grants, judged as above. False for what is no s3:// URL.
bool IsGrantedLocation(const std::vector<TStoreGrant>& Grants, const std::string& Url, TStoreUse Use);

}  // namespace agent
