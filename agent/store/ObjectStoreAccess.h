#pragma once
// How the agent reaches the object store that s3:// folders and files name: the endpoint
// and keys of its options. Any thread.
#include "jobs/model/Option.h"
#include "objectstore/S3Client.h"

namespace agent {

// The store the options name. Throws EAgentError naming what is missing when the options
// name no endpoint or no keys.
objectstore::S3Endpoint StoreEndpointOf(const jobs::TOption& Options);

}  // namespace agent
