/*
 * Supplies the engine for an agent built without one: a private TJobEngine whose job factory
 * throws EAgentError and whose two backup-file readers both reply with msg::kNoJobEngine.
 */
#include "agent/engine/JobEngine.h"

#include "agent/AgentError.h"
#include "agent/Messages.h"

namespace agent {

namespace {

class TMissingJobEngine : public TJobEngine {
 public:
  std::unique_ptr<TServedJob> CreateJob(const TJobContext&) override { throw EAgentError(msg::kNoJobEngine); }
  TEngineReply RestoreFileList(const TJobContext&, const std::string&, const std::string&,
                               const std::atomic<bool>&) override {
    return Missing();
  }
  TEngineReply RestoreHeader(const TJobContext&, const std::string&, const std::string&,
                             const std::atomic<bool>&) override {
    return Missing();
  }

 private:
  // The text kind with code -1 marks the reply as a failure rather than a table.
  static TEngineReply Missing() { return TEngineReply{pipes::mkText, -1, msg::kNoJobEngine}; }
};

}  // namespace

std::unique_ptr<TJobEngine> MissingJobEngine() { return std::make_unique<TMissingJobEngine>(); }

}  // namespace agent
