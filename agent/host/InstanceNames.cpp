/*
 * Derives the agent's service name, display name and pipe name from the instance name by plain
 * concatenation. It picks the server name to connect to from the cluster settings in the key
 * store. It also splits the stored login text into its separator-ended fields.
 */
#include "agent/host/InstanceNames.h"

#include "agent/reply/ReplyText.h"
#include "jobs/util/SystemHelpers.h"

namespace agent {

namespace {

constexpr const char* kServicePrefix = "ArkwellService";
constexpr const char* kDisplayName = "Arkwell Service";
constexpr const char* kLocalServer = "(LOCAL)";
constexpr const char* kDefaultInstanceId = "MSSQLSERVER";
constexpr const char* kInstanceClusterKey = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\";
constexpr const char* kOlderClusterKey = "SOFTWARE\\Microsoft\\MSSQLServer\\Cluster";
constexpr const char* kClusterName = "ClusterName";

}  // namespace

std::string ServiceNameFor(const std::string& Instance) { return kServicePrefix + Instance; }

std::string DisplayNameFor(const std::string& Instance) {
  return Instance.empty() ? kDisplayName : std::string(kDisplayName) + " (" + UpperCase(Instance) + ")";
}

std::string AgentPipeNameFor(const std::string& Instance) {
  return std::string(kAgentPipeFolder) + "\\" + kAgentPipeTag + "_" + Instance;
}

std::string ServerNameForInstance(const std::string& Instance, const platform::KeyStore& Root) {
  std::string server;
  const std::string id = Instance.empty() ? kDefaultInstanceId : Instance;
  // The instance's own cluster key is tried first, then the older shared key; an empty or missing
  // value falls through, e.g. with only the older key set to OLDVIRT, instance sales gives
  // OLDVIRT\sales and the default instance OLDVIRT.
  jobs::ReadRegistryString(Root, kInstanceClusterKey + id + "\\Cluster", kClusterName, server);
  if (server.empty()) jobs::ReadRegistryString(Root, kOlderClusterKey, kClusterName, server);
  if (server.empty()) server = kLocalServer;
  return Instance.empty() ? server : server + "\\" + Instance;
}

// Skips N-1 separators from the start: for N=3 and svc|pw|sa|secret| (| the separator) it returns
// sa, the text between the second and third separator; N below 1 or a missing separator returns
// empty.
std::string LoginField(const std::string& Login, int N) {
  size_t start = 0;
  for (int field = 1; field <= N; ++field) {
    const size_t end = Login.find(kLoginFieldSeparator, start);
    if (end == std::string::npos) return "";
    if (field == N) return Login.substr(start, end - start);
    start = end + 1;
  }
  return "";
}

}  // namespace agent
