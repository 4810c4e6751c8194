/*
 * Answers a request only when its sender names a "CL" plus GUID reply pipe, narrowing the code to
 * the wire range, dropping pipe errors, and marking the request done in every case.
 */
#include "agent/reply/ReplyChannel.h"

#include "pipes/PipeError.h"
#include "platform/Guid.h"

namespace agent {

namespace {

constexpr const char* kReplyPipePrefix = "CL";

}  // namespace

bool IsReplyPipeName(const std::string& Name) {
  // substr(2) skips the two-character prefix before the GUID check.
  return Name.rfind(kReplyPipePrefix, 0) == 0 && platform::IsGuidString(Name.substr(2));
}

int WireCode(int Code) {
  return Code >= pipes::MinMessageCode && Code <= pipes::MaxMessageCode ? Code : -1;
}

bool TReplyChannel::Reply(pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code, const std::string& Text) const {
  bool delivered = false;
  if (IsReplyPipeName(Request.FSender)) {
    try {
      delivered = FSender(Request, Kind, WireCode(Code), Text);
    } catch (const pipes::EPipeError&) {
      delivered = false;
    }
  }
  Request.FDone = true;
  return delivered;
}

}  // namespace agent
