#include "xproc/BackupCommand.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "pipes/Communication.h"
#include "xproc/AgentAccounts.h"
#include "xproc/AgentNames.h"
#include "xproc/CommandText.h"
#include "xproc/Messages.h"
#include "xproc/TableResult.h"

namespace xproc {
namespace {

constexpr DBTINYINT kSeverity = 16;
constexpr DBTINYINT kState = 1;
constexpr DBUSMALLINT kLine = 1;

// What the exchange with the agent came to.
struct TOutcome {
  int Code = rcSuccess;
  std::string Text;   // ReturnInfo and output parameter 3
  bool Xml = false;   // the reply is a table
  std::string Reply;  // the whole reply text
};

void SendErrorMessage(SRV_PROC* srvproc, int MessageNumber, const std::string& Text) {
  srv_sendmsg(srvproc, SRV_MSG_ERROR, MessageNumber, kSeverity, kState, nullptr, 0, kLine,
              const_cast<DBCHAR*>(Text.c_str()), static_cast<int>(Text.size()));
  srv_senddone(srvproc, SRV_DONE_MORE | SRV_DONE_ERROR, 0, 0);
}

std::string ServerName(SRV_PROC* srvproc) {
  int length = 0;
  const auto* name = static_cast<const char*>(srv_sfield(srvproc, SRV_SERVERNAME, &length));
  return name && length > 0 ? std::string(name, static_cast<size_t>(length)) : std::string();
}

std::string ConnectionField(SRV_PROC* srvproc, int Field) {
  int length = 0;
  const char* text = srv_pfield(srvproc, Field, &length);
  return text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

// The caller's login when it is not in sysadmin (a missing answer counts as not); nothing
// for a member.
std::optional<std::string> NonSysadminLogin(SRV_PROC* srvproc) {
  if (ConnectionField(srvproc, SRV_SYSADMIN) == "1") return std::nullopt;
  return ConnectionField(srvproc, SRV_USER);
}

std::string Formatted(const char* Format, const std::string& Value) {
  const std::string marker = "%s";
  std::string text = Format;
  return text.replace(text.find(marker), marker.size(), Value);
}

TOutcome DeriveOutcome(int Sent, const std::string& ErrorText, pipes::TCommunication& Comm) {
  TOutcome outcome;
  if (Sent != rcSuccess) {
    outcome.Code = Sent;
    outcome.Text = ErrorText;
    return outcome;
  }
  auto received = Comm.Received();
  if (received->Count() == 0) {
    outcome.Code = rcServiceStopped;
    return outcome;
  }
  const pipes::TDataInfo& first = *received->Items(0);
  outcome.Code = first.FCode;
  for (size_t i = 0; i < received->Count(); ++i) outcome.Reply += received->Items(i)->FData;
  outcome.Xml = first.FKind == pipes::mkXml;
  // A job answers with its report as a table; its text is also what @returninfo carries,
  // so that a job step that raises it says why the run failed.
  if (outcome.Xml) outcome.Text = CutText(InfoReplyText(outcome.Reply), kMaxResultText);
  if (first.FKind == pipes::mkText) outcome.Text = CutText(outcome.Reply, kMaxResultText);
  return outcome;
}

// One row of ReturnCode and ReturnInfo; returns the rows sent.
int SendReturnRow(SRV_PROC* srvproc, DBINT Code, const std::string& Text) {
  std::string info = CutText(Text, kMaxResultText);
  const bool described =
      srv_describe(srvproc, 0, const_cast<DBCHAR*>("ReturnCode"), SRV_NULLTERM, SRVINTN, sizeof(DBINT), SRVINT4,
                   sizeof(DBINT), &Code) != 0 &&
      srv_describe(srvproc, 0, const_cast<DBCHAR*>("ReturnInfo"), SRV_NULLTERM, SRVBIGVARCHAR,
                   static_cast<DBINT>(kMaxResultText), SRVBIGVARCHAR, static_cast<DBINT>(info.size()),
                   info.data()) != 0;
  if (!described || srv_sendrow(srvproc) != SUCCEED) throw ETableResultError(msg::kResultSetFailed);
  return 1;
}

bool IsCharType(BYTE Type) {
  return Type == SRVCHAR || Type == SRVVARCHAR || Type == SRVBIGCHAR || Type == SRVBIGVARCHAR;
}

// Sets output parameter N from Length bytes of SourceType, converted to the parameter's
// own type and cut to its length. A value the parameter cannot take leaves it as it was.
void SetOutput(SRV_PROC* srvproc, int N, int SourceType, const void* Data, size_t Length) {
  BYTE type = 0;
  ULONG maxLength = 0;
  if (srv_paraminfo(srvproc, N, &type, &maxLength, nullptr, nullptr, nullptr) == FAIL) return;
  constexpr size_t kLargest = 2 * kMaxResultText;  // the result text as UTF-16
  std::vector<BYTE> converted(kLargest + 1);
  const DBINT room = static_cast<DBINT>(std::min<size_t>(maxLength, kLargest));
  std::string text;
  if (IsCharType(type) && SourceType == SRVBIGVARCHAR) {  // 8-bit text: cut, never split a character
    text = CutText(std::string(static_cast<const char*>(Data), Length), static_cast<size_t>(room));
    Data = text.data();
    Length = text.size();
  }
  const int size = srv_convert(srvproc, SourceType, const_cast<void*>(Data), static_cast<DBINT>(Length), type,
                               converted.data(), room);
  if (size < 0) return;
  srv_paramsetoutput(srvproc, N, converted.data(), static_cast<ULONG>(size), FALSE);
}

void SetOutputParameters(SRV_PROC* srvproc, int Count, DBINT Code, const std::string& Text) {
  if (Count >= 2 && (srv_paramstatus(srvproc, 2) & SRV_PARAMRETURN) != 0)
    SetOutput(srvproc, 2, SRVINT4, &Code, sizeof Code);
  if (Count >= 3 && (srv_paramstatus(srvproc, 3) & SRV_PARAMRETURN) != 0)
    SetOutput(srvproc, 3, SRVBIGVARCHAR, Text.data(), Text.size());
}

}  // namespace

std::string InstanceOfCall(SRV_PROC* srvproc) { return InstanceFromServerName(ServerName(srvproc)); }

namespace {

// The connections to the agents' pipes, kept from call to call while the library is loaded.
std::shared_ptr<pipes::TKeptConnections> AgentConnections() {
  static const auto kept = std::make_shared<pipes::TKeptConnections>();
  return kept;
}

}  // namespace

platform::PipeAccess ReplyPipeAccess(const std::string& Instance) {
  static TStoredAgentAccess stored;  // the accounts are looked up once the setting is read
  return stored.For(Instance, platform::KeyStore::Machine());
}

namespace {

// A new endpoint for one exchange with the agents, listening on its own reply pipe.
std::unique_ptr<pipes::TCommunication> NewEndpoint(const std::string& ReplyPipe, const std::string& Instance) {
  auto comm = std::make_unique<pipes::TCommunication>();
  const platform::PipeAccess agents = ReplyPipeAccess(Instance);
  comm->SetPeerAccess(agents);  // the command goes only to an agent's account
  comm->ShareKeptConnections(AgentConnections());
  // Served by this thread while it waits: the reply is taken where it is awaited.
  comm->ListenWithoutThread(ReplyPipe, agents);
  return comm;
}

// Tells the agent to stop the job or the file reading this call started (named by the
// call's reply pipe) and passes its answer on as a message: a job's own answer follows
// when it has stopped.
void SendStop(SRV_PROC* srvproc, TAgentClient& Client, const std::string& Instance, const std::string& Job) {
  std::string text;
  try {
    std::unique_ptr<pipes::TCommunication> comm = NewEndpoint(NewReplyPipeName(), Instance);
    std::string errorText;
    const int sent = Client.SendToAgent(Instance, "Abort \"" + Job + "\"", *comm, errorText);
    const TOutcome answer = DeriveOutcome(sent, errorText, *comm);
    text = sent == rcSuccess ? answer.Text : msg::kStopNotDelivered + answer.Text;
  } catch (const std::exception& e) {
    text = msg::kStopNotDelivered + std::string(e.what());
  }
  srv_sendmsg(srvproc, SRV_MSG_INFO, msg::kStopAnswerNumber, 0, kState, nullptr, 0, kLine,
              const_cast<DBCHAR*>(text.c_str()), static_cast<int>(text.size()));
}

}  // namespace

SRVRETCODE RunBackupCommand(SRV_PROC* srvproc, TAgentClient& Client) {
  // Every verb acts with the agent's rights (sa and root), whoever was granted EXECUTE.
  if (const std::optional<std::string> login = NonSysadminLogin(srvproc)) {
    SendErrorMessage(srvproc, msg::kNotSysadminErrorNumber, Formatted(msg::kNotSysadmin, *login));
    return XP_ERROR;
  }
  const int count = srv_rpcparams(srvproc);
  if (count <= 0) return XP_NOERROR;

  std::string command, instance;
  const std::string replyPipe = NewReplyPipeName();
  std::unique_ptr<pipes::TCommunication> comm;
  try {
    switch (ReadCommandText(srvproc, command)) {
      case TCommandTextStatus::InfoFailed:
        SendErrorMessage(srvproc, msg::kParamInfoErrorNumber, msg::kParamInfoFailed);
        return XP_ERROR;
      case TCommandTextStatus::TooLong:
        SendErrorMessage(srvproc, msg::kErrorNumber, msg::kCommandTooLong);
        return XP_ERROR;
      case TCommandTextStatus::Ok:
        break;
    }
    instance = InstanceOfCall(srvproc);
    comm = NewEndpoint(replyPipe, instance);
  } catch (const std::exception& e) {
    SendErrorMessage(srvproc, msg::kErrorNumber, e.what());
    return XP_ERROR;
  }

  std::string errorText;
  // A cancelled call or a stopped job step stops the job it started (the job is named by
  // the call's reply pipe); the call then returns the job's answer, which says so.
  const TStopCheck stop{[srvproc] { return srv_got_attention(srvproc) == TRUE; },
                        [&] { SendStop(srvproc, Client, instance, replyPipe); }};
  const int sent = Client.SendToAgent(instance, command, *comm, errorText, &stop);
  TOutcome outcome{sent, errorText, false, ""};
  bool derived = true;
  try {
    outcome = DeriveOutcome(sent, errorText, *comm);
  } catch (const std::exception& e) {
    SendErrorMessage(srvproc, msg::kErrorNumber, e.what());
    derived = false;
  }

  try {
    // Every XML reply is a table, whatever its code: a failed job sends its report so.
    const int rows = derived && outcome.Xml ? SendTableResult(srvproc, outcome.Reply)
                                            : SendReturnRow(srvproc, outcome.Code, outcome.Text);
    if (!derived) return XP_ERROR;
    SetOutputParameters(srvproc, count, outcome.Code, outcome.Text);
    srv_senddone(srvproc, SRV_DONE_COUNT | SRV_DONE_MORE, 0, rows);
  } catch (const std::exception& e) {
    SendErrorMessage(srvproc, msg::kErrorNumber, e.what());
    return XP_ERROR;
  }
  return XP_NOERROR;
}

}  // namespace xproc
