#pragma once
// The whole life of the stand-in process: settings, log, engine, TDS listener, the
// account switch, then serving until SIGTERM or SIGINT. The engine comes from a factory
// so that tests can run the same process around a fake engine.
#include <functional>
#include <memory>

#include "standin/sql/Engine.h"

namespace standin::server {

using EngineFactory = std::function<std::unique_ptr<sql::Engine>(const sql::EngineSettings&)>;

// Returns the process exit code: 0 after a clean stop, 1 when it cannot start, 2 for
// bad settings. REQUIRES: called from main() before any other thread exists.
int ServerMain(int argc, char** argv, const EngineFactory& make_engine);

}  // namespace standin::server
