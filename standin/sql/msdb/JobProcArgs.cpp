/*
 * Matches one call's arguments to the procedure's parameter list in the constructor, storing them
 * in a map keyed by parameter name. The accessors then read that map, treat a missing argument and
 * a NULL one alike, and convert values to text or integers, raising SQL Server's error numbers.
 */
#include "standin/sql/msdb/JobProcArgs.h"

#include <algorithm>

#include "platform/Text.h"
#include "standin/sql/Messages.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql::jobs {

ProcArgs::ProcArgs(const std::string& procedure, std::vector<std::string> params,
                   const std::vector<ProcArgument>& args)
    : procedure_(procedure), params_(std::move(params)) {
  size_t position = 0;
  for (const auto& a : args) {
    // A positional argument takes the parameter at its place, counting named arguments too; past
    // the list's end the key is empty. Example: with three parameters, a fourth argument given by
    // place gets "" and raises 8144. Named arguments are lowered before lookup.
    std::string key = a.name.empty() ? (position < params_.size() ? params_[position] : "") : platform::LowerText(a.name);
    ++position;
    if (key.empty()) throw SqlError{8144, 16, FormatMessage(kTooManyArguments, {procedure_})};
    if (std::find(params_.begin(), params_.end(), key) == params_.end())
      throw SqlError{8145, 16, key + " is not a parameter for procedure " + procedure_ + "."};
    // A parameter given twice keeps the later value.
    values_[key] = a.value;
  }
}

bool ProcArgs::Has(const std::string& p) const {
  auto it = values_.find(p);
  return it != values_.end() && !it->second.is_null();
}

Value ProcArgs::Get(const std::string& p) const {
  auto it = values_.find(p);
  return it == values_.end() ? Value::Null() : it->second;
}

std::string ProcArgs::Text(const std::string& p, const std::string& fallback) const {
  return Has(p) ? ValueToText(Get(p)) : fallback;
}

int64_t ProcArgs::Int(const std::string& p, int64_t fallback) const {
  if (!Has(p)) return fallback;
  Value v = Get(p);
  if (v.kind == Value::Kind::Int) return v.i;
  try {
    // A value that is not Int is converted through its text; std::stoll throws on text with no
    // leading number or past the int64 range, and both cases are reported as 8114.
    return std::stoll(ValueToText(v));
  } catch (const std::exception&) {
    throw SqlError{8114, 16, FormatMessage(kConvertError, {"varchar", "int"})};
  }
}

std::string ProcArgs::Required(const std::string& p) const {
  // Because Has treats NULL as not given, an explicit NULL also raises 201.
  if (!Has(p)) throw SqlError{201, 16, FormatMessage(kMissingParameter, {procedure_, p})};
  return Text(p);
}

std::string NormalizeJobId(const std::string& written) { return GuidText(written); }

void CheckRange(const std::string& param, int64_t value, int64_t low, int64_t high) {
  if (value < low || value > high)
    throw SqlError{14266, 16,
                   FormatMessage(kJobParamInvalid, {param, std::to_string(low) + ".." + std::to_string(high)})};
}

}  // namespace standin::sql::jobs
