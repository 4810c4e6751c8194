#pragma once
// Private machine folders for one test: the key store, the data protection keys and the
// agent's data folder all point into a temporary folder that goes with the object.
#include <cstdlib>
#include <string>

#include "jobs/util/tests/TempFolder.h"
#include "platform/KeyStore.h"

class AgentTestFolders {
 public:
  AgentTestFolders() {
    ::setenv("ARKWELL_CONFIG_DIR", (root_ / "config").c_str(), 1);
    ::setenv("ARKWELL_DATA_DIR", (root_ / "data").c_str(), 1);
    ::setenv("ARKWELL_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
  }
  ~AgentTestFolders() {
    for (const char* name : {"ARKWELL_CONFIG_DIR", "ARKWELL_DATA_DIR", "ARKWELL_REGISTRY_DIR"}) ::unsetenv(name);
  }
  AgentTestFolders(const AgentTestFolders&) = delete;
  AgentTestFolders& operator=(const AgentTestFolders&) = delete;

  platform::KeyStore Machine() const { return platform::KeyStore::Machine(); }
  std::string DataDir() const { return root_ / "data"; }
  std::string operator/(const std::string& name) const { return root_ / name; }

 private:
  TempFolder root_;
};
