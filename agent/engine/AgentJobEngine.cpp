/*
 * Adapts the agent's backup server and backup-file readers to the TJobEngine interface. CreateJob
 * gives each job its own TBackupServer, built from an engine context (the job's server and events
 * plus the engine's settings) and a reply function that forwards to the job's reply channel.
 * RestoreFileList and RestoreHeader run the verification engine's readers into an XML document.
 * When a reader succeeds, the document is sent back as a compact table reply; when it fails, its
 * code and text are returned. The class sits in an anonymous namespace, so other code reaches it
 * only through NewAgentJobEngine.
 */
#include "agent/engine/AgentJobEngine.h"

#include "agent/engine/BackupServer.h"
#include "agent/reply/TableReply.h"
#include "agent/engine/VerifyEngine.h"

namespace agent {
namespace {

class TAgentJobEngine : public TJobEngine {
 public:
  explicit TAgentJobEngine(TEngineSettings Settings) : FSettings(std::move(Settings)) {}

  std::unique_ptr<TServedJob> CreateJob(const TJobContext& Context) override {
    const TReplyChannel& replies = Context.Replies;
    return std::make_unique<TBackupServer>(
        EngineContext(Context),
        [&replies](pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code, const std::string& Text) {
          return replies.Reply(Request, Kind, Code, Text);
        });
  }

  TEngineReply RestoreFileList(const TJobContext& Context, const std::string& FileName, const std::string& Password,
                               const std::atomic<bool>& Stop) override {
    pugi::xml_document xml;
    TEngineReply answer;
    const bool ok =
        agent::RestoreFileList(EngineContext(Context), xml, FileName, Password, answer.Text, answer.Code, &Stop);
    // On failure, the code and text the reader put into answer are returned as they stand, without
    // the XML.
    return ok ? TableAnswer(xml) : answer;
  }

  TEngineReply RestoreHeader(const TJobContext& Context, const std::string& FileName, const std::string& Password,
                             const std::atomic<bool>& Stop) override {
    pugi::xml_document xml;
    TEngineReply answer;
    const bool ok =
        agent::RestoreHeader(EngineContext(Context), xml, FileName, Password, answer.Text, answer.Code, &Stop);
    return ok ? TableAnswer(xml) : answer;
  }

 private:
  TEngineContext EngineContext(const TJobContext& Context) const {
    return TEngineContext{Context.Server, Context.Events, FSettings};
  }

  static TEngineReply TableAnswer(const pugi::xml_document& Xml) {
    TEngineReply answer;
    answer.Kind = pipes::mkXml;
    answer.Code = 0;
    // The compact layout is used for these answers, while the tests read the readable one.
    answer.Text = SaveTableReply(Xml, TReplyLayout::Compact);
    return answer;
  }

  TEngineSettings FSettings;
};

}  // namespace

std::unique_ptr<TJobEngine> NewAgentJobEngine(TEngineSettings Settings) {
  return std::make_unique<TAgentJobEngine>(std::move(Settings));
}

}  // namespace agent
