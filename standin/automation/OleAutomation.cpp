/*
 * Keeps one session's automation objects in a map from integer token to owned object, with tokens
 * taken from a counter that starts at 1 and only grows. Create accepts only the class
 * "ADODB.Stream", matched without regard to case. The other calls look the token up and forward to
 * the object's Call, Set or Get. Each failing code goes through Record, which keeps its error for
 * last_error.
 */
#include "standin/automation/OleAutomation.h"

#include <strings.h>

#include "standin/automation/AdodbStream.h"
#include "standin/automation/Messages.h"

namespace standin::automation {

AutomationObjects::AutomationObjects() = default;
AutomationObjects::~AutomationObjects() = default;

HResult AutomationObjects::Record(HResult code, AutomationError error) {
  // Only a failure replaces the stored error, so last_error still reports the most recent failure
  // after later calls succeed.
  if (code != messages::kOk) last_error_ = std::move(error);
  return code;
}

AutomationObject* AutomationObjects::Find(int32_t token) {
  auto it = objects_.find(token);
  return it == objects_.end() ? nullptr : it->second.get();
}

HResult AutomationObjects::Create(const std::string& prog_id, int32_t* token) {
  if (::strcasecmp(prog_id.c_str(), "ADODB.Stream") != 0)
    return Record(messages::kInvalidClassString, {messages::kInvalidClassString, messages::kAutomationSource,
                                                  messages::kInvalidClassStringText});
  int32_t id = next_token_++;
  objects_[id] = std::make_unique<AdodbStream>();
  *token = id;
  return messages::kOk;
}

HResult AutomationObjects::InvalidHandle() {
  return Record(messages::kInvalidHandle,
                {messages::kInvalidHandle, messages::kAutomationSource, messages::kInvalidHandleText});
}

HResult AutomationObjects::Destroy(int32_t token) {
  // erase returns how many entries it removed, so 0 means an unknown token; removing the entry
  // also deletes the object it owned.
  return objects_.erase(token) == 0 ? InvalidHandle() : messages::kOk;
}

HResult AutomationObjects::CallMethod(int32_t token, const std::string& method, const std::vector<sql::Value>& args,
                                      sql::Value* result) {
  AutomationObject* object = Find(token);
  if (object == nullptr) return InvalidHandle();
  AutomationError error;
  sql::Value ignored;
  // A caller that passes no result still gives the object somewhere to write its return value.
  HResult code = object->Call(method, args, result ? result : &ignored, &error);
  return Record(code, error);
}

HResult AutomationObjects::SetProperty(int32_t token, const std::string& property, const sql::Value& value) {
  AutomationObject* object = Find(token);
  if (object == nullptr) return InvalidHandle();
  AutomationError error;
  HResult code = object->Set(property, value, &error);
  return Record(code, error);
}

HResult AutomationObjects::GetProperty(int32_t token, const std::string& property, sql::Value* value) {
  AutomationObject* object = Find(token);
  if (object == nullptr) return InvalidHandle();
  AutomationError error;
  HResult code = object->Get(property, value, &error);
  return Record(code, error);
}

}  // namespace standin::automation
