#pragma once
// The agent's job engine: backup and restore jobs are TBackupServer objects, and the two
// backup-file readers are the verification engine's RestoreFileList and RestoreHeader.
#include <memory>

#include "agent/engine/EngineSettings.h"
#include "agent/engine/JobEngine.h"

namespace agent {

std::unique_ptr<TJobEngine> NewAgentJobEngine(TEngineSettings Settings = {});

}  // namespace agent
