#pragma once
// The test of a log-shipping share: each server's agent is asked ("TestDir") whether the
// folder exists and whether it may create files there. Both agents need write access:
// the source writes its backups onto the share and the destination moves processed ones
// off it. A server met twice (source and destination the same) is asked once.
//
// Blocking (one connection per server asked): call it on a worker thread, never on the
// UI thread. The connection records are copies, so any thread may call.
#include <string>

#include "jobs/sql/ConnectionProperties.h"

namespace console {

struct TShareTestResult {
  bool Success = false;
  std::string ErrorText;  // the failing agent's answer, or the connection's error
};

// A server as the test reaches it and names it.
struct TShareTester {
  jobs::TConnectionProperties Login;
  std::string DisplayName;
};

// One server: the agent's answer to "TestDir" with Path and the write flag. A refusal names
// the folder and the server after the agent's own text.
TShareTestResult TestShare(const TShareTester& Server, const std::string& Path, bool WriteTest);
// The source, then (when SameServer is false) the destination, each with the write test;
// the first failure ends the test.
TShareTestResult TestShareFromBoth(const TShareTester& Source, const TShareTester& Destination, bool SameServer,
                                   const std::string& Path);

}  // namespace console
