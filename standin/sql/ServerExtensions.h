#pragma once
// What the server runs besides T-SQL: the extended procedures registered with
// sp_addextendedproc and the loader that calls them, and SQL Server Agent. One per
// engine, shared by every session; every member is thread-safe.
#include <string>

#include "standin/ods/ExtendedProcLoader.h"
#include "standin/ods/ExtendedProcRegistry.h"
#include "standin/sql/Engine.h"

namespace standin::sql {

class ServerAgent;

struct ServerExtensions {
  // Loads the registry kept under settings.data_dir (a missing file is an empty one).
  // Throws std::runtime_error when the file is there but unreadable.
  explicit ServerExtensions(const EngineSettings& settings);

  ods::ExtendedProcRegistry procedures;
  std::string procedures_file;  // where sp_addextendedproc keeps the registry
  ods::ExtendedProcLoader loader;
  std::string instance_name;
  ServerAgent* agent = nullptr;  // set by the engine once its agent exists; owned by the engine
};

}  // namespace standin::sql
