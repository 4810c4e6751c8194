#pragma once
// The "ADODB.Stream" object: a byte stream in memory, opened empty, written in binary
// mode and saved to a file. Not thread-safe; owned by one session's AutomationObjects.
#include <string>

#include "standin/automation/OleAutomation.h"

namespace standin::automation {

class AdodbStream : public AutomationObject {
 public:
  static constexpr int kTypeBinary = 1;       // adTypeBinary
  static constexpr int kTypeText = 2;         // adTypeText, the default
  static constexpr int kSaveCreateNotExist = 1;  // adSaveCreateNotExist, the default
  static constexpr int kSaveCreateOverWrite = 2; // adSaveCreateOverWrite

  HResult Call(const std::string& method, const std::vector<sql::Value>& args, sql::Value* result,
               AutomationError* error) override;
  HResult Set(const std::string& property, const sql::Value& value, AutomationError* error) override;
  HResult Get(const std::string& property, sql::Value* value, AutomationError* error) override;

 private:
  HResult Write(const std::vector<sql::Value>& args, AutomationError* error);
  HResult SaveToFile(const std::vector<sql::Value>& args, AutomationError* error);

  bool open_ = false;
  int type_ = kTypeText;
  std::string data_;
  size_t position_ = 0;
};

}  // namespace standin::automation
