// The scripts' T-SQL client (scripts/lib/standin.sh): while the stand-in is down, another
// server that holds its port with a certificate of its own (and would take the same
// password) gets no login from run_sql, though tsql without the scripts' check logs in.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "jobs/util/tests/TempFolder.h"

namespace {

constexpr const char* kScript = R"SH(
set -u
sqlserver=$ARKWELL_BUILD_TREE/standin/server/arkwell-sqlserver instance=MSSQLSERVER demo_name=test
export FREETDSCONF=$work/freetds.conf ARKWELL_REGISTRY_DIR=$work/registry ARKWELL_RUNTIME_DIR=$work/run
. "$ARKWELL_SOURCE_TREE/scripts/lib/standin.sh"
standin_start
echo "own: $(run_sql "SELECT 'own_server'")"
held=$port
kill "$sqlserver_pid"; wait "$sqlserver_pid"
mkdir -p "$work/other"
printf 'instance_name = OTHER\ndata_dir = %s\nport = %s\nport_file = %s\nsa_password = %s\n' \
  "$work/other/data" "$held" "$work/other/port" "$password" > "$work/other/sqlserver.conf"
"$sqlserver" --config "$work/other/sqlserver.conf" > "$work/other/out" 2>&1 &
other=$!
for _ in $(seq 1 200); do [ -s "$work/other/port" ] && break; sleep 0.05; done
echo "checked: $(run_sql "SELECT 'other_server'" 2>&1 | tr '\n' ' ')"
printf '[global]\n\ttds version = 7.4\n\tencryption = require\n' > "$work/unchecked.conf"
echo "unchecked: $({ printf '%s\n' "$password"; printf "SELECT 'other_server'\ngo\n"; } |
  FREETDSCONF=$work/unchecked.conf tsql -H 127.0.0.1 -p "$held" -U sa -P - -o fhq 2>&1 | tr '\n' ' ')"
kill "$other"; wait "$other"
)SH";

std::string RunScript(const std::string& Work) {
  const std::string script = Work + "/test.sh";
  std::ofstream(script) << kScript;
  FILE* pipe = ::popen(("env work=" + Work + " ARKWELL_BUILD_TREE=" ARKWELL_BUILD_TREE
                        " ARKWELL_SOURCE_TREE=" ARKWELL_SOURCE_TREE " timeout 120 bash " + script + " 2>&1").c_str(),
                       "r");
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

// The line of `output` that starts with `label`.
std::string LineOf(const std::string& output, const std::string& label) {
  const size_t at = output.find("\n" + label);
  if (at == std::string::npos) return "";
  return output.substr(at + 1, output.find('\n', at + 1) - at - 1);
}

TEST(StandinScript, RunSqlLogsInOnlyToTheServerWhoseCertificateItMade) {
  TempFolder folder;
  const std::string output = "\n" + RunScript(folder.path().string());
  EXPECT_EQ(LineOf(output, "own: "), "own: own_server") << output;
  const std::string checked = LineOf(output, "checked: ");
  ASSERT_NE(checked, "") << output;
  EXPECT_EQ(checked.find("other_server"), std::string::npos) << output;
  // The other server would have taken the login: it is no refusal of its own.
  EXPECT_NE(LineOf(output, "unchecked: ").find("other_server"), std::string::npos) << output;
}

}  // namespace
