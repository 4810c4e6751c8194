/*
 * Turns an instance's stored AgentAccounts setting into pipe access for those accounts, and keeps
 * one result per key store file and instance. StoredAgentAccounts reads and splits the setting,
 * falling back to kDefaultAgentAccounts; AgentAccountAccess admits each name;
 * TStoredAgentAccess::For joins them under a mutex.
 */
#include "xproc/AgentAccounts.h"

#include <exception>

#include "xproc/TimeLimits.h"

namespace xproc {
namespace {

// Splits on commas, spaces and tabs and drops empty pieces; the appended comma flushes the last
// name, so "root, ,x" gives {"root","x"}.
std::vector<std::string> Names(const std::string& Text) {
  std::vector<std::string> names;
  std::string name;
  for (const char c : Text + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> StoredAgentAccounts(const std::string& Instance, const platform::KeyStore& Root) {
  try {
    if (const auto key = Root.OpenKey(InstanceKeyPath(Instance), false);
        key && key->TypeOf(kAgentAccountsValue) == platform::ValueType::String) {
      std::vector<std::string> names = Names(key->ReadString(kAgentAccountsValue));
      // A value holding only separators falls back to the defaults.
      if (!names.empty()) return names;
    }
  } catch (const std::exception&) {
    // a key store that cannot be read keeps the default accounts
  }
  return Names(kDefaultAgentAccounts);
}

platform::PipeAccess AgentAccountAccess(const std::vector<std::string>& Accounts) {
  platform::PipeAccess access;
  for (const std::string& name : Accounts) {
    if (name == "root") access.AdmitRoot();  // needs no account database
    else access.AdmitUserNamed(name);
  }
  return access;
}

platform::PipeAccess TStoredAgentAccess::For(const std::string& Instance, const platform::KeyStore& Root) {
  const std::string version = Root.Version();
  const std::string key = Root.FilePath() + "\n" + Instance;
  std::lock_guard<std::mutex> hold(FLock);
  const auto found = FMade.find(key);
  if (found != FMade.end() && found->second.Version == version) return found->second.Access;
  platform::PipeAccess access = AgentAccountAccess(StoredAgentAccounts(Instance, Root));
  // a file written while it was read gets another version: it is read again next time
  if (Root.Version() == version) FMade.insert_or_assign(key, TMade{version, access});
  return access;
}

}  // namespace xproc
