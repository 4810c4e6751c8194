#pragma once
// Where the agent's answers go. A request is answered only at the reply pipe it names, and
// only when that name has the form the extended procedure gives its reply pipes: "CL"
// followed by a braced GUID. Any other name (the agent's own pipe, another agent's, a
// made-up path) gets nothing, so a message cannot turn the agent against a third pipe.
// The sender delivers the answer only where the request's own process serves that name
// (TCommunication::Reply), so no caller is given an answer to another's request.
// A code that does not fit the message's four-character field (-999..9999), such as a
// device result of -1000, travels as -1; its text says what happened.
//
// Any thread: the pipe thread answers commands, job threads answer their jobs.
#include <functional>
#include <string>

#include "pipes/DataInfo.h"

namespace agent {

// Delivers one reply text to Request's reply pipe; false when it was not acknowledged. May
// throw pipes::EPipeError.
using TReplySender = std::function<bool(const pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code,
                                        const std::string& Text)>;

// True for "CL" + a braced GUID (either case of the digits).
bool IsReplyPipeName(const std::string& Name);
// Code when it fits the message's code field, else -1.
int WireCode(int Code);

class TReplyChannel {
 public:
  explicit TReplyChannel(TReplySender Sender) : FSender(std::move(Sender)) {}

  // Sends the reply to Request.FSender when it is a reply pipe, then marks the request done.
  // False when it was not sent or not acknowledged; a delivery failure (the caller's pipe
  // gone) is dropped, the caller has stopped waiting then.
  bool Reply(pipes::TDataInfo& Request, pipes::TMessageKind Kind, int Code, const std::string& Text) const;

 private:
  TReplySender FSender;
};

}  // namespace agent
