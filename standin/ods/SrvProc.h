#pragma once
// The state behind one SRV_PROC: one call of an extended procedure, bound to the call's
// parameters and to the sink that carries its rows and messages to the client.
//
// REQUIRES: created, used by the srv_* calls and finished on the thread that runs the
// call; the parameters and the sink outlive it. Owns nothing else.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "ods/srv.h"
#include "standin/ods/OdsData.h"
#include "standin/sql/Engine.h"

namespace standin::ods {

struct CallContext {
  std::string procedure;      // the name the call was made under, for messages
  std::string instance_name;  // srv_sfield(SRV_SERVERNAME): "MSSQLSERVER" or the instance
  std::string login;          // srv_pfield(SRV_USER): the caller's login
  bool sysadmin = false;      // srv_pfield(SRV_SYSADMIN): the login is in sysadmin
  // srv_got_attention: set (from any thread) when the session is cancelled; not owned,
  // outlives the call. None: the call is never told to stop.
  const std::atomic<bool>* attention = nullptr;
};

}  // namespace standin::ods

// The C API's handle is this struct; only srv_* calls (SrvProc.cpp) look inside.
struct srv_proc {
  srv_proc(const standin::ods::CallContext& context,
           const std::vector<standin::sql::RpcParameter>& parameters,
           standin::sql::ResultSink& sink);

  // After the procedure returned: closes a result set it left open (its rows still
  // count) and gives the final value of every output parameter, in order.
  void Finish();
  const std::vector<std::optional<standin::sql::Value>>& output_values() const { return outputs_; }

  int ParameterCount() const;
  int ParamInfo(int n, BYTE* type, ULONG* max_len, ULONG* actual_len, BYTE* data, BOOL* is_null) const;
  int ParamStatus(int n) const;
  int ParamSetOutput(int n, const BYTE* data, ULONG len, BOOL is_null);
  int Describe(const DBCHAR* name, int name_len, DBINT dest_type, DBINT dest_len, DBINT src_type,
               DBINT src_len, void* src_data);
  int SetColData(int column, void* data);
  int SetColLen(int column, int len);
  int SendRow();
  int SendDone(USHORT status, DBINT count);
  int SendMessage(int type, DBINT number, DBTINYINT severity, DBTINYINT state, DBUSMALLINT line,
                  const DBCHAR* text, int text_len);
  void* ServerField(int field, int* len) const;
  bool GotAttention() const { return context_.attention && context_.attention->load(); }
  char* ConnectionField(int field, int* len) const;

 private:
  struct Column {
    standin::sql::ColumnInfo info;
    int dest_type = 0;
    int dest_len = 0;
    int src_type = 0;
    int src_len = 0;
    bool null = false;  // a zero length was given: NULL
    void* data = nullptr;
  };
  const standin::sql::RpcParameter* Parameter(int n) const;
  std::optional<standin::sql::Value> ColumnValue(const Column& column) const;
  void EndResultSet();

  standin::ods::CallContext context_;
  std::string sysadmin_text_;  // what SRV_SYSADMIN shows: "1" or "0"
  const std::vector<standin::sql::RpcParameter>& parameters_;
  standin::sql::ResultSink& sink_;
  std::vector<std::optional<standin::sql::Value>> outputs_;  // set by srv_paramsetoutput
  std::vector<Column> columns_;
  bool result_open_ = false;
  int64_t rows_sent_ = 0;
};
