#pragma once
// A caller that talks to the agent's pipe as the extended procedure does: from its own reply
// pipe "CL" + GUID, which admits only root (the agent's account), waiting for the last piece
// of the answer. One thread uses an object.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "pipes/Communication.h"
#include "platform/Guid.h"

namespace agent_test {

using namespace std::chrono_literals;

struct TAnswer {
  int Code = 0;
  int Kind = 0;
  std::string Text;
};

class AgentCaller {
 public:
  explicit AgentCaller(std::string AgentPipe) : FAgentPipe(std::move(AgentPipe)) {
    FEndpoint.Listen(FName, platform::PipeAccess::ReplyPipe("root"));
  }
  const std::string& Name() const { return FName; }

  // The whole answer, or nothing when none came within Wait.
  std::optional<TAnswer> Call(const std::string& Command, std::chrono::milliseconds Wait = 20s,
                              pipes::TMessageKind Kind = pipes::mkCommand) {
    FEndpoint.Received()->Clear();
    if (!FEndpoint.Send(FAgentPipe, Kind, 0, Command)) return std::nullopt;
    return Await(Wait);
  }
  // An answer that arrives without a new request (a job's).
  std::optional<TAnswer> Await(std::chrono::milliseconds Wait) {
    const auto deadline = std::chrono::steady_clock::now() + Wait;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        auto list = FEndpoint.Received();
        if (list->Count() > 0 && list->Items(list->Count() - 1)->FLast) {
          TAnswer answer{list->Items(0)->FCode, list->Items(0)->FKind, ""};
          for (size_t i = 0; i < list->Count(); ++i) answer.Text += list->Items(i)->FData;
          list->Clear();
          return answer;
        }
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
  TAnswer Must(const std::string& Command) {
    const auto answer = Call(Command);
    EXPECT_TRUE(answer.has_value()) << "no answer to " << Command;
    return answer.value_or(TAnswer{-9999, -1, ""});
  }

 private:
  std::string FAgentPipe;
  std::string FName = "CL" + platform::NewGuidString();
  pipes::TCommunication FEndpoint;
};

}  // namespace agent_test
