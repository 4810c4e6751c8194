#pragma once
// The OLE Automation objects of one session, as sp_OACreate, sp_OAMethod,
// sp_OASetProperty, sp_OAGetProperty, sp_OADestroy and sp_OAGetErrorInfo use them. The
// one class is "ADODB.Stream" (Open, Close, Write of binary data, SaveToFile with its
// create/overwrite option, and the properties Type, Size, Position and State).
//
// Every call returns an HRESULT (Messages.h), 0 for success, which the procedures return
// as their status. Tokens are valid only in the session that created them. Whether the
// procedures may run ('Ole Automation Procedures') is the engine's decision.
//
// REQUIRES: used by one session's thread at a time; objects end with the session.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::automation {

using HResult = int32_t;

struct AutomationError {
  HResult code = 0;
  std::string source;
  std::string description;
};

class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  virtual HResult Call(const std::string& method, const std::vector<sql::Value>& args, sql::Value* result,
                       AutomationError* error) = 0;
  virtual HResult Set(const std::string& property, const sql::Value& value, AutomationError* error) = 0;
  virtual HResult Get(const std::string& property, sql::Value* value, AutomationError* error) = 0;
};

class AutomationObjects {
 public:
  AutomationObjects();
  ~AutomationObjects();

  HResult Create(const std::string& prog_id, int32_t* token);
  HResult Destroy(int32_t token);
  // `result` may be NULL when the caller does not want the method's return value.
  HResult CallMethod(int32_t token, const std::string& method, const std::vector<sql::Value>& args,
                     sql::Value* result);
  HResult SetProperty(int32_t token, const std::string& property, const sql::Value& value);
  HResult GetProperty(int32_t token, const std::string& property, sql::Value* value);
  // The error of the last call that failed (sp_OAGetErrorInfo); code 0 when none.
  const AutomationError& last_error() const { return last_error_; }

 private:
  AutomationObject* Find(int32_t token);
  HResult Record(HResult code, AutomationError error);
  HResult InvalidHandle();

  std::map<int32_t, std::unique_ptr<AutomationObject>> objects_;
  int32_t next_token_ = 1;
  AutomationError last_error_;
};

}  // namespace standin::automation
