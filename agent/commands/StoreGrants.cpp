#include "agent/commands/StoreGrants.h"

#include "agent/AgentError.h"
#include "agent/engine/EngineRun.h"
#include "agent/Messages.h"
#include "objectstore/S3Url.h"

namespace agent {

namespace {

constexpr char kEntrySeparator = ';';
// A job's names expand their tokens (<database>) and masks match (*) after they are judged:
// a grant holding such text would be met by a name that later becomes another.
constexpr const char* kPatternCharacters = "<>*?[";

// Whether Key means itself to every client and gateway: no segment that folds away or
// into another, no escape that a second decoding would turn into one.
bool IsLiteralKey(const std::string& Key) {
  for (const char c : Key)
    if (c == '%' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  if (Key.starts_with('/') || Key.find("//") != std::string::npos) return false;
  return !objectstore::HasDotSegment(Key.ends_with('/') ? Key.substr(0, Key.size() - 1) : Key);
}

// The bucket and key of Url when it is a literal location; false otherwise.
bool LiteralLocation(const std::string& Url, objectstore::S3Url& Location) {
  if (!objectstore::IsS3Url(Url)) return false;
  try {
    Location = objectstore::ParseS3Url(Url);
  } catch (const std::exception&) {
    return false;
  }
  return IsLiteralKey(Location.bucket) && Location.bucket.find('/') == std::string::npos && IsLiteralKey(Location.key);
}

std::string AsFolderKey(const std::string& Key) { return Key.empty() || Key.ends_with('/') ? Key : Key + "/"; }

}  // namespace

std::vector<TStoreGrant> ParseStoreGrants(const std::string& Text) {
  std::vector<TStoreGrant> grants;
  for (size_t start = 0; start <= Text.size();) {
    const size_t end = std::min(Text.find(kEntrySeparator, start), Text.size());
    const std::string entry = TrimBlanks(Text.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    objectstore::S3Url location;
    if (!LiteralLocation(entry, location) || entry.find_first_of(kPatternCharacters) != std::string::npos)
      throw EAgentError(msg::kStoreGrantRefused + entry);
    grants.push_back({location.bucket, AsFolderKey(location.key)});
  }
  return grants;
}

bool IsGrantedLocation(const std::vector<TStoreGrant>& Grants, const std::string& Url, TStoreUse Use) {
  objectstore::S3Url location;
  if (!LiteralLocation(Url, location)) return false;
  const std::string key = Use == TStoreUse::Folder ? AsFolderKey(location.key) : location.key;
  if (Use == TStoreUse::Object && (key.empty() || key.ends_with('/'))) return false;
  for (const TStoreGrant& grant : Grants)
    if (grant.Bucket == location.bucket && key.starts_with(grant.Prefix)) return true;
  return false;
}

}  // namespace agent
