// Queries per second of a simple SELECT against the stand-in through the FreeTDS ODBC
// driver, over one connection and over eight, and the same count of statements run by
// the sqlite3 shell in this run as the yardstick; and how long the process takes from
// its start until it accepts a login, in a new data folder (creating master and msdb)
// and in one it used before.
//   standin_queries_bench [seconds per measurement, default 3]
#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/testing/StandinServer.h"

namespace {

constexpr const char* kQuery = "SELECT 1";
using Clock = std::chrono::steady_clock;

// Runs the query in a loop on one connection until `stop`; counts completed queries.
void Worker(const std::string& connection, const std::atomic<bool>& stop, std::atomic<long>& done, bool& failed) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string text = connection;
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                      nullptr, SQL_DRIVER_NOPROMPT))) {
    failed = true;
    return;
  }
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  std::string query = kQuery;
  while (!stop) {
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(query.data()), SQL_NTS))) {
      failed = true;
      break;
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    ++done;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

double QueriesPerSecond(const std::string& connection, int threads, double seconds) {
  std::atomic<bool> stop{false};
  std::atomic<long> done{0};
  std::vector<char> failed(static_cast<size_t>(threads), 0);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&, i] {
      bool f = false;
      Worker(connection, stop, done, f);
      failed[static_cast<size_t>(i)] = f;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // connections settle
  long before = done;
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  long after = done;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (auto& t : pool) t.join();
  for (char f : failed) {
    if (f) std::fprintf(stderr, "a connection failed\n");
  }
  return static_cast<double>(after - before) / elapsed;
}

// The sqlite3 shell running `count` SELECTs from a script: statements per second.
double SqliteShellPerSecond(long count) {
  std::string script = "/tmp/standin-bench-" + std::to_string(::getpid()) + ".sql";
  {
    std::ofstream out(script);
    for (long i = 0; i < count; ++i) out << "SELECT 1;\n";
  }
  auto start = Clock::now();
  int rc = std::system(("sqlite3 :memory: < " + script + " > /dev/null").c_str());
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::remove(script.c_str());
  return rc == 0 && elapsed > 0 ? static_cast<double>(count) / elapsed : 0;
}

double MedianMs(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

double StartMs(standin::testing::StandinServer& server) {
  auto start = Clock::now();
  server.Start();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median of `runs` starts until the first login succeeds (the helper polls every 10 ms).
void MeasureStarts(int runs) {
  std::vector<double> fresh, again;
  for (int i = 0; i < runs; ++i) {
    standin::testing::StandinServer first;
    fresh.push_back(StartMs(first));
  }
  std::string root = "/tmp/standin-bench-root-" + std::to_string(::getpid());
  std::filesystem::create_directories(root);
  {
    standin::testing::StandinOptions options;
    options.root = root;
    standin::testing::StandinServer server(options);
    server.Start();
    for (int i = 0; i < runs; ++i) {
      server.Stop();
      again.push_back(StartMs(server));
    }
  }
  std::filesystem::remove_all(root);
  std::printf("start in a new data folder:  %6.0f ms (median of %d)\n", MedianMs(fresh), runs);
  std::printf("start in a used data folder: %6.0f ms (median of %d)\n", MedianMs(again), runs);
  std::fflush(stdout);  // the servers' children must not inherit unwritten output
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  MeasureStarts(5);
  standin::testing::StandinServer server;
  server.Start();
  std::string connection = server.odbc_connection_string();
  std::printf("query: %s\n", kQuery);
  double one = QueriesPerSecond(connection, 1, seconds);
  double eight = QueriesPerSecond(connection, 8, seconds);
  double shell = SqliteShellPerSecond(static_cast<long>(one * seconds));
  std::printf("1 connection:   %10.0f queries/s\n", one);
  std::printf("8 connections:  %10.0f queries/s (%.2fx one)\n", eight, one > 0 ? eight / one : 0);
  std::printf("sqlite3 shell:  %10.0f statements/s (in-process, no network)\n", shell);
  std::printf("ratio 1 connection / sqlite3 shell: %.3f\n", shell > 0 ? one / shell : 0);
  return 0;
}
