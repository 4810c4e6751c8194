// xp_cmdshell and the OLE Automation procedures, each behind its sp_configure switch.
#include <algorithm>

#include "platform/Text.h"
#include "standin/automation/CmdShell.h"
#include "standin/sql/Messages.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

// Reads an object token: an Int is taken as it is, and any other value is converted to int first.
int32_t Token(const Value& v) {
  return v.kind == Value::Kind::Int ? static_cast<int32_t>(v.i)
                                    : static_cast<int32_t>(ConvertValue(v, TypeName{SqlType::Int, 0, 0, 0}).i);
}

}  // namespace

// Passes only when the sp_configure option's running value is 1; an option that is not found
// counts as off and raises 15281.
void SessionImpl::RequireComponent(const std::string& procedure, const char* option) {
  auto setting = catalog_.FindConfig(option);
  if (setting && setting->run_value == 1) return;
  throw SqlError{15281, 16, FormatMessage(kComponentTurnedOff, {procedure, option, option, option})};
}

bool SessionImpl::CallAutomation(const std::string& n, std::vector<CallArg>& args, Frame& f, int* status) {
  // Missing trailing arguments read as NULL, so optional parameters may be left out.
  auto value = [&](size_t i) { return i < args.size() ? args[i].value : Value::Null(); };
  auto text = [&](size_t i) { return ValueToText(value(i)); };
  // An argument is written back only when the caller passed it with OUTPUT.
  auto wants = [&](size_t i) { return i < args.size() && args[i].output; };
  if (n == "xp_cmdshell") {
    RequireSysadmin();
    if (catalog_.is_version_8()) {
      // SQL Server 2000 has no switch: the procedure runs while it is registered.
      if (!extensions_ || !extensions_->procedures.Find(n))
        throw SqlError{2812, 16, FormatMessage(kProcedureNotFound, {n})};
    } else {
      RequireComponent("sys.xp_cmdshell", "xp_cmdshell");
    }
    // Runs the first argument as the command, passing the session's cancel flag along with it.
    automation::CmdShellResult result = automation::RunCmdShell(text(0), &cancel_);
    // A second argument of no_output, in any case, suppresses the output rows; the return status
    // is still set.
    if (platform::LowerText(text(1)) != "no_output") automation::SendCmdShellRows(result, f.sink);
    *status = result.return_status;
    return true;
  }
  // Names outside the sp_oa family are not handled here and return false.
  if (n.rfind("sp_oa", 0) != 0) return false;
  static const char* const kProcedures[] = {"sp_oacreate",      "sp_oamethod",  "sp_oasetproperty",
                                            "sp_oagetproperty", "sp_oadestroy", "sp_oageterrorinfo"};
  if (std::find(std::begin(kProcedures), std::end(kProcedures), n) == std::end(kProcedures)) return false;
  // Its objects write files as the server's account: sysadmin only, as xp_cmdshell.
  RequireSysadmin();
  RequireComponent("sys." + n, "Ole Automation Procedures");
  if (n == "sp_oacreate") {
    int32_t token = 0;
    *status = automation_.Create(text(0), &token);
    // The token is handed back only on status 0; otherwise the output is NULL.
    if (wants(1)) args[1].value = *status == 0 ? Value::Int(token) : Value::Null();
  } else if (n == "sp_oamethod") {
    std::vector<Value> method_args;
    // Arguments from the fourth on are the method's parameters; the third receives the return
    // value when marked OUTPUT.
    for (size_t i = 3; i < args.size(); ++i) method_args.push_back(args[i].value);
    Value result;
    *status = automation_.CallMethod(Token(value(0)), text(1), method_args, wants(2) ? &result : nullptr);
    if (wants(2)) args[2].value = result;
  } else if (n == "sp_oasetproperty") {
    *status = automation_.SetProperty(Token(value(0)), text(1), value(2));
  } else if (n == "sp_oagetproperty") {
    Value result;
    *status = automation_.GetProperty(Token(value(0)), text(1), &result);
    if (wants(2)) args[2].value = result;
  } else if (n == "sp_oadestroy") {
    *status = automation_.Destroy(Token(value(0)));
  } else {  // sp_OAGetErrorInfo [token] [, source OUT] [, description OUT]
    // Reports the last error the automation layer recorded; no token argument is read.
    const automation::AutomationError& error = automation_.last_error();
    if (wants(1)) args[1].value = Value::Text(error.source);
    if (wants(2)) args[2].value = Value::Text(error.description);
    *status = 0;
  }
  return true;
}

}  // namespace standin::sql
