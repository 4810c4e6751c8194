#pragma once
// The object store that s3:// backup files of the file commands live in. Its settings come
// from the command line's flags, else from the environment (ARKWELL_S3_ENDPOINT,
// ARKWELL_S3_REGION, ARKWELL_S3_ACCESS_KEY), else from the agent options of a server of the
// console's list (--s3-server: endpoint, region and access key, which GetOptions gives).
// The secret key is never taken from the command line: from ARKWELL_S3_SECRET_KEY or from
// the first line of a file (--s3-secret-file); an agent never sends its own back.
//
// Single-threaded; the settings are looked up once, when the first object is opened.
#include <memory>
#include <optional>
#include <string>

#include "codec/BlockSource.h"
#include "jobs/tasks/ConvertToMTFInfo.h"
#include "objectstore/S3Client.h"

namespace cli {

struct TStoreChoice {
  std::string Endpoint;
  std::string Region;
  std::string AccessKey;
  std::string SecretFile;
  std::string Server;       // take endpoint, region and access key from this server's agent
  std::string ServersFile;  // the server list; empty: the console's
};

bool IsStoreUrl(const std::string& Name);

// The settings Choice names, completed from the environment and the server. Throws
// TFailure when no endpoint or no secret key can be found.
objectstore::S3Endpoint ResolveStore(const TStoreChoice& Choice);

// An opener of s3:// sources (nullptr for every other name) that resolves the settings on
// its first object. Its sources throw TFailure naming the URL and the store's cause.
jobs::TSourceOpener StoreOpener(const TStoreChoice& Choice);

}  // namespace cli
