#include "cli/ObjectStore.h"

#include <cstdlib>

#include "cli/Failure.h"
#include "cli/ServerSession.h"
#include "cli/Texts.h"
#include "objectstore/ObjectReader.h"
#include "objectstore/S3Url.h"

namespace cli {
namespace {

// The flag wins; an unset variable gives empty text, and so does one set to empty.
std::string FirstOf(const std::string& Flag, const char* Variable) {
  if (!Flag.empty()) return Flag;
  const char* value = std::getenv(Variable);
  return value ? value : "";
}

}  // namespace

bool IsStoreUrl(const std::string& Name) { return Name.rfind("s3://", 0) == 0; }

objectstore::S3Endpoint ResolveStore(const TStoreChoice& Choice) {
  objectstore::S3Endpoint endpoint;
  endpoint.url = FirstOf(Choice.Endpoint, "ARKWELL_S3_ENDPOINT");
  const std::string region = FirstOf(Choice.Region, "ARKWELL_S3_REGION");
  endpoint.accessKey = FirstOf(Choice.AccessKey, "ARKWELL_S3_ACCESS_KEY");
  // The server only fills what flags and environment left empty, and its options are read under
  // its DataLock.
  if (!Choice.Server.empty()) {
    TServerSession session({Choice.Server, Choice.ServersFile, ""}, jobs::rkService);
    jobs::TServerInfo& server = session.Server();
    std::lock_guard lock(server.DataLock());
    if (endpoint.url.empty()) endpoint.url = server.FOptions.S3Endpoint;
    // When the server has no region either, the endpoint keeps S3Endpoint's own default region.
    if (region.empty() && !server.FOptions.S3Region.empty()) endpoint.region = server.FOptions.S3Region;
    if (endpoint.accessKey.empty()) endpoint.accessKey = server.FOptions.S3AccessKey;
  }
  // Applied last, so a region from a flag or the environment overrides the server's.
  if (!region.empty()) endpoint.region = region;
  if (endpoint.url.empty()) throw TFailure(texts::kNoStoreEndpoint);
  // A secret file beats the environment; the server never supplies the secret.
  if (!Choice.SecretFile.empty()) {
    endpoint.secretKey = ReadPasswordFile(Choice.SecretFile);
  } else if (const char* secret = std::getenv("ARKWELL_S3_SECRET_KEY")) {
    endpoint.secretKey = secret;
  }
  if (endpoint.accessKey.empty() || endpoint.secretKey.empty()) throw TFailure(texts::kNoStoreKeys);
  return endpoint;
}

jobs::TSourceOpener StoreOpener(const TStoreChoice& Choice) {
  // Shared, so every copy of the returned opener uses one resolution; local names never reach
  // ResolveStore, and a failed resolution leaves it empty so the next object tries again.
  auto endpoint = std::make_shared<std::optional<objectstore::S3Endpoint>>();
  return [Choice, endpoint](const std::string& Name) -> std::unique_ptr<codec::TBlockSource> {
    if (!IsStoreUrl(Name)) return nullptr;
    if (!*endpoint) *endpoint = ResolveStore(Choice);
    try {
      return std::make_unique<objectstore::ObjectReader>(**endpoint, objectstore::ParseS3Url(Name));
    } catch (const std::exception& error) {
      throw TFailure(Name + ": " + error.what());
    }
  };
}

}  // namespace cli
