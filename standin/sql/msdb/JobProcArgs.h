#pragma once
// Shared by the msdb job procedures (AgentProcedureExecutor.h): their arguments matched
// against a parameter list, and the job-id and range checks with SQL Server's errors. Pure helpers; any thread.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"
#include "standin/sql/eval/Values.h"

namespace standin::sql::jobs {

// One argument of a call: its name, empty for one given by its place, and its value.
struct ProcArgument {
  std::string name;
  Value value;
};

// The arguments of one call against the procedure's parameter list: a named argument by
// its name, a positional one by its place. Throws 8144 (too many) and 8145 (unknown name).
class ProcArgs {
 public:
  ProcArgs(const std::string& procedure, std::vector<std::string> params, const std::vector<ProcArgument>& args);
  bool Has(const std::string& p) const;  // given and not NULL
  Value Get(const std::string& p) const;
  std::string Text(const std::string& p, const std::string& fallback = "") const;
  int64_t Int(const std::string& p, int64_t fallback) const;  // throws 8114 for text that is no number
  std::string Required(const std::string& p) const;          // throws 201 when missing

 private:
  std::string procedure_;
  std::vector<std::string> params_;
  std::map<std::string, Value> values_;
};

// A job id as msdb shows it: upper case, without braces; throws 8169 on anything else.
std::string NormalizeJobId(const std::string& written);

// Throws 14266 naming `param` and its range unless low <= value <= high.
void CheckRange(const std::string& param, int64_t value, int64_t low, int64_t high);

}  // namespace standin::sql::jobs
