/*
 * Param builds one RPC parameter from its type, declared size, value and output flag, and SrvCall
 * bundles a parameter list with a call context and a recording sink into one srv_proc. The proc is
 * constructed from the other three members, which C++ initializes first only because they are
 * declared before it, so reordering the fields would hand it unconstructed objects.
 */
#pragma once
// One extended-procedure call over the stand-in's SRV_PROC, recording what it sends.
#include <string>
#include <vector>

#include "standin/ods/SrvProc.h"
#include "standin/ods/tests/RecordingSink.h"

namespace xproc::test {

using standin::sql::RpcParameter;
using standin::sql::SqlType;
using standin::sql::Value;

inline RpcParameter Param(SqlType type, int size, Value value, bool output = false) {
  RpcParameter p;
  p.type.type = type;
  p.type.size = size;
  p.value = std::move(value);
  p.output = output;
  return p;
}

inline RpcParameter Command(const std::string& text) { return Param(SqlType::VarChar, 8000, Value::Text(text)); }
// Both output helpers start NULL and are marked as outputs: the code output as an int of size 4,
// the text output as a varchar of 8000.
inline RpcParameter CodeOutput() { return Param(SqlType::Int, 4, Value::Null(), true); }
inline RpcParameter TextOutput() { return Param(SqlType::VarChar, 8000, Value::Null(), true); }

struct SrvCall {
  explicit SrvCall(std::vector<RpcParameter> params, std::string server = "MSSQLSERVER")
      : parameters(std::move(params)), context{"backupcommand", std::move(server), "sa", true}, proc(context, parameters, sink) {}

  std::vector<RpcParameter> parameters;
  standin::ods::CallContext context;
  standin::ods::test::RecordingSink sink;
  srv_proc proc;
};

}  // namespace xproc::test
