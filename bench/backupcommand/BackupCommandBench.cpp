// Round trips of master..backupcommand 'GetVersion' from a T-SQL client (unixODBC with the
// FreeTDS driver) through the stand-in, the procedure inside it and the real agent, which
// the first call starts. The floor, measured in the same run over the same connection, is
// the bare T-SQL round trip "SELECT 1": what the procedure's pipes exchange, reply pipe
// and result set add comes on top of it.
//   backupcommand_bench [round trips]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "jobs/util/SystemHelpers.h"
#include "tests/e2e/EndToEndServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TSpread {
  double Min, P10, Median, P90, Max;
};

TSpread Spread(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const auto at = [&](double Fraction) { return Values[static_cast<size_t>(Fraction * (Values.size() - 1))]; };
  return {Values.front(), at(0.1), at(0.5), at(0.9), Values.back()};
}

void Print(const char* Name, const TSpread& S) {
  std::printf("%-28s median %7.2f ms   p10 %7.2f   p90 %7.2f   min %7.2f   max %7.2f\n", Name, S.Median, S.P10, S.P90,
              S.Min, S.Max);
}

// One timed run of Sql; false when its answer is not Expected.
bool Time(standin::testing::OdbcSession& Client, const std::string& Sql, const std::string& Expected,
          std::vector<double>& Times) {
  const Clock::time_point began = Clock::now();
  const bool ok = Client.Execute(Sql) && Client.Rows() == std::vector<std::string>{Expected};
  Times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  try {
    e2e::TEndToEndServer server({ARKWELL_SERVICE_EXECUTABLE, XPROC_LIBRARY_FILE, ""});
    const std::string call = "EXEC master..backupcommand 'GetVersion'";
    const std::string version = "0|" + jobs::GetProgramVersion(true);
    std::vector<double> procedure, floor, start;
    standin::testing::OdbcSession& client = server.Client();
    bool ok = Time(client, call, version, start);  // starts the agent
    for (int i = 0; i < rounds && ok; ++i) {
      ok = Time(client, call, version, procedure) && Time(client, "SELECT 1", "1", floor);
    }
    if (!ok) {
      std::fprintf(stderr, "a round trip failed: %s\n", client.error().c_str());
      return 1;
    }
    std::printf("first call, starting the agent: %.2f ms\n", start[0]);
    const TSpread p = Spread(procedure), f = Spread(floor);
    Print("backupcommand 'GetVersion'", p);
    Print("SELECT 1", f);
    std::printf("%d round trips each; ratio of the medians: %.2f\n", rounds, p.Median / f.Median);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
