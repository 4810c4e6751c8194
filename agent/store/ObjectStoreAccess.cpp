/*
 * Builds the store endpoint from the agent options and refuses early, so no client is created
 * without an endpoint and both keys.
 */
#include "agent/store/ObjectStoreAccess.h"

#include "agent/AgentError.h"
#include "agent/Messages.h"

namespace agent {

objectstore::S3Endpoint StoreEndpointOf(const jobs::TOption& Options) {
  if (Options.S3Endpoint.empty()) throw EAgentError(msg::kNoStoreEndpoint);
  if (Options.S3AccessKey.empty() || Options.S3SecretKey.empty()) throw EAgentError(msg::kNoStoreKeys);
  objectstore::S3Endpoint endpoint;
  endpoint.url = Options.S3Endpoint;
  // An empty region leaves the endpoint's default in place.
  if (!Options.S3Region.empty()) endpoint.region = Options.S3Region;
  endpoint.accessKey = Options.S3AccessKey;
  endpoint.secretKey = Options.S3SecretKey;
  return endpoint;
}

}  // namespace agent
