#pragma once
// What the backup, verification and restore engines take from their surroundings: the
// agent's server (connection, login, options, job list), its event log, and the
// settings of the process: the device library's file and the number of threads that code
// a backup file.
#include <string>

#include "jobs/server/ServerInfo.h"
#include "platform/EventLog.h"
#include "vdevice/tapster/Tapster.h"

namespace agent {

// The coder threads of one backup or restore: $ARKWELL_CODER_THREADS when it is a
// number from 1 to 256, else the processors the agent may use (its affinity mask and its
// cgroups' CPU quota): more coders than that only wait for each other and take memory.
int DefaultCoderThreads();

struct TEngineSettings {
  std::string DeviceLibrary = vdevice::kTapsterLibraryName;  // loaded for every run
  int CoderThreads = DefaultCoderThreads();  // the file's coders (1: on the device's thread)
  int BusyPollMs = 100;  // the per-database wait tests the job list this often
  // How long a backup whose data the server took waits for the server to answer for its
  // backup set (it may be restarting) before it fails: without the set its file cannot
  // be described.
  int BackupSetWaitMs = 120000;
};

// REQUIRES: Server and Events outlive every run that uses the context. The job list
// Server.FOperations and the options Server.FOptions are used under Server.DataLock().
struct TEngineContext {
  jobs::TServerInfo& Server;
  const platform::EventLog& Events;
  TEngineSettings Settings;
};

}  // namespace agent
