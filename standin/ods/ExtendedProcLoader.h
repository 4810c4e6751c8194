#pragma once
// Runs extended procedures: loads a registered shared library on first use (dlopen),
// finds the function of the procedure's name in it and calls it with an SRV_PROC bound
// to the call's parameters and sink.
//
// A library that another account than root or the server's own could change is not
// loaded (platform/TrustedPath.h): its code would run as the server. Error 17750 then gives
// the entry at fault.
//
// Thread-safe: a lock is held only while a library is looked up or loaded, never during
// a call, so calls may run for hours and many at once in different sessions. A library
// stays loaded for the life of the loader. The stand-in's executable must export the
// srv_* functions (linking arkwell_standin_ods does that).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standin/ods/SrvProc.h"
#include "standin/sql/Engine.h"

namespace standin::ods {

struct ExtendedProcOutcome {
  bool ran = false;       // false: the library or the function could not be found
  int return_status = 0;  // what the function returned (XP_NOERROR 0, XP_ERROR 1)
  // Per parameter, in order: the final value of an output parameter (its input value
  // when the procedure did not set it); nullopt for an input parameter.
  std::vector<std::optional<sql::Value>> outputs;
};

class ExtendedProcLoader {
 public:
  // Library names that are not absolute paths are looked up in `library_dir` only.
  explicit ExtendedProcLoader(std::string library_dir);
  ~ExtendedProcLoader();
  ExtendedProcLoader(const ExtendedProcLoader&) = delete;
  ExtendedProcLoader& operator=(const ExtendedProcLoader&) = delete;

  // Calls `function` of `library` on this thread. When the library or function cannot
  // be found, an error message (17750 or 17751) goes to the sink and `ran` is false.
  // Rows, messages and done statuses of the procedure go to the sink as it sends them.
  ExtendedProcOutcome Call(const std::string& library, const std::string& function, const CallContext& context,
                           const std::vector<sql::RpcParameter>& parameters, sql::ResultSink& sink);

 private:
  void* Library(const std::string& library, std::string* error);

  std::string library_dir_;
  std::mutex mutex_;
  std::map<std::string, void*> handles_;  // by resolved path
};

// Reports output parameters of an RPC call to the client, as the front end expects
// after the procedure's rows (a T-SQL EXEC assigns them to its variables instead).
void ReportOutputParameters(const std::vector<sql::RpcParameter>& parameters, const ExtendedProcOutcome& outcome,
                            sql::ResultSink& sink);

}  // namespace standin::ods
