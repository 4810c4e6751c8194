#pragma once
// Points an end-to-end server's agent at an object store, as the console's Options do: the
// store's fields in the agent's options, the secret key sealed with the agent's public key.
// Header only; throws std::runtime_error when the agent refuses.
#include <stdexcept>
#include <string>

#include "jobs/model/JobPassword.h"
#include "jobs/model/Option.h"
#include "objectstore/S3Client.h"
#include "tests/e2e/EndToEndServer.h"
#include "tests/e2e/JobDocuments.h"

namespace bench {

inline void CheckCall(const e2e::TCallResult& Reply, const std::string& What) {
  if (Reply.Code != "0") throw std::runtime_error(What + " failed: " + Reply.Error + Reply.Joined(1));
}

inline void PointAgentAt(e2e::TEndToEndServer& Server, const objectstore::S3Endpoint& Store) {
  const e2e::TCallResult current = Server.Call("GetOptions");
  CheckCall(current, "GetOptions");
  jobs::TOption options;
  options.LoadFromPayload(current.ColumnValues("ReturnInfo").at(0));
  options.S3Endpoint = Store.url;
  options.S3Region = Store.region;
  options.S3AccessKey = Store.accessKey;
  options.S3SecretKey = jobs::ProtectJobPassword(options.FAgentPublicKey, Store.secretKey);
  CheckCall(Server.Call(e2e::JobCommand("SetOptions", options.SaveToPayload())), "SetOptions");
}

}  // namespace bench
