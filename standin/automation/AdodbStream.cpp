#include "standin/automation/AdodbStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

#include "standin/automation/Messages.h"

namespace standin::automation {
namespace {

bool Is(const std::string& name, const char* expected) { return ::strcasecmp(name.c_str(), expected) == 0; }

HResult Fail(AutomationError* error, HResult code, const char* text) {
  *error = {code, messages::kStreamSource, text};
  return code;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes the file beside its final place and then puts it there in one step, so a
// reader never sees half a file: rename to overwrite, link to create only when absent.
bool SaveAtomically(const std::string& path, const std::string& data, bool overwrite) {
  std::string temp = path + ".partXXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = overwrite ? ::rename(temp.c_str(), path.c_str()) == 0 : ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());  // after a rename it is gone already
  return ok;
}

}  // namespace

HResult AdodbStream::Call(const std::string& method, const std::vector<sql::Value>& args, sql::Value* result,
                          AutomationError* error) {
  if (result) *result = sql::Value::Null();
  if (Is(method, "Open")) {
    if (open_) return Fail(error, messages::kAdoObjectOpen, messages::kAdoObjectOpenText);
    for (const auto& a : args)  // no source: an empty stream
      if (!a.is_null()) return Fail(error, messages::kAdoInvalidArgument, messages::kAdoInvalidArgumentText);
    open_ = true;
    data_.clear();
    position_ = 0;
    return messages::kOk;
  }
  if (Is(method, "Close")) {
    if (!open_) return Fail(error, messages::kAdoObjectClosed, messages::kAdoObjectClosedText);
    open_ = false;
    data_.clear();
    position_ = 0;
    return messages::kOk;
  }
  if (Is(method, "Write")) return Write(args, error);
  if (Is(method, "SaveToFile")) return SaveToFile(args, error);
  *error = {messages::kUnknownName, messages::kAutomationSource, messages::kUnknownNameText};
  return messages::kUnknownName;
}

HResult AdodbStream::Write(const std::vector<sql::Value>& args, AutomationError* error) {
  if (args.size() != 1) return Fail(error, messages::kBadParamCount, messages::kBadParamCountText);
  if (!open_) return Fail(error, messages::kAdoObjectClosed, messages::kAdoObjectClosedText);
  if (type_ != kTypeBinary) return Fail(error, messages::kAdoIllegalOperation, messages::kAdoIllegalOperationText);
  if (args[0].kind != sql::Value::Kind::Binary)
    return Fail(error, messages::kAdoInvalidArgument, messages::kAdoInvalidArgumentText);
  const std::string& bytes = args[0].s;
  data_.replace(position_, std::min(bytes.size(), data_.size() - position_), bytes);
  position_ += bytes.size();
  return messages::kOk;
}

HResult AdodbStream::SaveToFile(const std::vector<sql::Value>& args, AutomationError* error) {
  if (args.empty() || args.size() > 2) return Fail(error, messages::kBadParamCount, messages::kBadParamCountText);
  if (!open_) return Fail(error, messages::kAdoObjectClosed, messages::kAdoObjectClosedText);
  if (args[0].kind != sql::Value::Kind::Text || args[0].s.empty())
    return Fail(error, messages::kAdoInvalidArgument, messages::kAdoInvalidArgumentText);
  int64_t option = kSaveCreateNotExist;
  if (args.size() == 2 && !args[1].is_null()) {
    if (args[1].kind != sql::Value::Kind::Int) return Fail(error, messages::kAdoInvalidArgument, messages::kAdoInvalidArgumentText);
    option = args[1].i;
  }
  if (option != kSaveCreateNotExist && option != kSaveCreateOverWrite)
    return Fail(error, messages::kAdoInvalidArgument, messages::kAdoInvalidArgumentText);
  if (!SaveAtomically(args[0].s, data_, option == kSaveCreateOverWrite))
    return Fail(error, messages::kAdoWriteFile, messages::kAdoWriteFileText);
  return messages::kOk;
}

HResult AdodbStream::Set(const std::string& property, const sql::Value& value, AutomationError* error) {
  if (value.kind != sql::Value::Kind::Int) return Fail(error, messages::kAdoInvalidArgument, messages::kAdoInvalidArgumentText);
  if (Is(property, "Type")) {
    if (value.i != kTypeBinary && value.i != kTypeText)
      return Fail(error, messages::kAdoInvalidArgument, messages::kAdoInvalidArgumentText);
    if (position_ != 0) return Fail(error, messages::kAdoIllegalOperation, messages::kAdoIllegalOperationText);
    type_ = static_cast<int>(value.i);
    return messages::kOk;
  }
  if (Is(property, "Position")) {
    if (!open_) return Fail(error, messages::kAdoObjectClosed, messages::kAdoObjectClosedText);
    if (value.i < 0 || static_cast<uint64_t>(value.i) > data_.size())
      return Fail(error, messages::kAdoInvalidArgument, messages::kAdoInvalidArgumentText);
    position_ = static_cast<size_t>(value.i);
    return messages::kOk;
  }
  *error = {messages::kUnknownName, messages::kAutomationSource, messages::kUnknownNameText};
  return messages::kUnknownName;
}

HResult AdodbStream::Get(const std::string& property, sql::Value* value, AutomationError* error) {
  if (Is(property, "Type")) *value = sql::Value::Int(type_);
  else if (Is(property, "State")) *value = sql::Value::Int(open_ ? 1 : 0);
  else if (Is(property, "Size") || Is(property, "Position")) {
    if (!open_) return Fail(error, messages::kAdoObjectClosed, messages::kAdoObjectClosedText);
    *value = sql::Value::Int(static_cast<int64_t>(Is(property, "Size") ? data_.size() : position_));
  } else {
    *error = {messages::kUnknownName, messages::kAutomationSource, messages::kUnknownNameText};
    return messages::kUnknownName;
  }
  return messages::kOk;
}

}  // namespace standin::automation
