#pragma once
// Starts the SQL Server stand-in for a test, in one call:
//
//   standin::testing::StandinServer sql;   // private folders, free port, random sa password
//   sql.Start();                           // returns once a login succeeds; throws on failure
//   ... connect with sql.odbc_connection_string() or run sql.tsql_command() ...
//   // the destructor stops it (SIGTERM) and removes its folders
//
// Each server gets its own root folder holding data/, run/ (ARKWELL_RUNTIME_DIR) and
// registry/ (ARKWELL_REGISTRY_DIR), plus a FreeTDS configuration for tsql that requires
// encryption (as the ODBC text does) and, for tsql_command(), the server's own certificate. Use
// environment() for any process that must see the same runtime and registry folders.
// Not thread-safe: one test thread owns one StandinServer.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace standin::testing {

struct StandinOptions {
  std::string executable;        // empty: the arkwell-sqlserver of this build
  std::string instance_name = "MSSQLSERVER";
  std::string sa_password;       // empty: a random one
  std::string product_version;   // empty: the stand-in's default
  std::string root;              // empty: a new folder under $TMPDIR, removed at Stop()
  std::string run_as;            // account the server switches to (needs root); its folders are given to it
  // TLS: empty files let the server make its own self-signed pair in its data folder.
  std::string certificate_file;
  std::string key_file;
  bool force_encryption = false;
  // The server's engine clock follows AdvanceClock(); otherwise it is the machine's.
  bool settable_clock = false;
  std::vector<std::string> extra_args;
  int start_timeout_ms = 10000;
};

class StandinServer {
 public:
  explicit StandinServer(StandinOptions options = {});
  ~StandinServer();
  StandinServer(const StandinServer&) = delete;
  StandinServer& operator=(const StandinServer&) = delete;

  // Starts the process and waits until it accepts a login. Throws std::runtime_error
  // with the end of the server's log when it exits or does not answer in time.
  void Start();
  // SIGTERM, then SIGKILL after five seconds. Returns the exit status (-1 when killed
  // or not running). Removes the root folder unless it was given in the options.
  int Stop();
  // SIGKILL, as a crash would; the folders stay, so that Start() brings the same server back
  // (on a new port; with the options' password, or the one it had).
  void Kill();
  bool running() const { return pid_ > 0; }
  // Moves the server's engine clock on by `seconds`, for every statement sent after the call
  // (GETDATE, log record and backup times), so that two events fall in different seconds.
  // REQUIRES: options.settable_clock; seconds >= 0.
  void AdvanceClock(int seconds);

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& sa_password() const { return password_; }
  const std::string& root() const { return root_; }
  std::string data_dir() const { return root_ + "/data"; }
  std::string runtime_dir() const { return root_ + "/run"; }
  std::string registry_dir() const { return root_ + "/registry"; }
  std::string log_file() const { return root_ + "/data/ERRORLOG"; }
  // The certificate the server serves (its own self-signed one unless the options name one).
  std::string certificate_file() const;

  // ODBC connection text for the FreeTDS driver (user sa unless given), encryption required.
  std::string odbc_connection_string(const std::string& database = "", const std::string& user = "sa",
                                     const std::string& password = "") const;
  // A shell command that runs FreeTDS's tsql against this server as sa; it takes no
  // certificate but the one this server serves.
  std::string tsql_command() const;
  // ARKWELL_RUNTIME_DIR, ARKWELL_REGISTRY_DIR and FREETDSCONF for this server.
  std::map<std::string, std::string> environment() const;

 private:
  bool AcceptsLogin() const;
  void WriteTsqlSection() const;
  static constexpr const char* kTsqlSection = "arkwell-standin";
  void GiveTo(const std::string& account) const;
  std::string LogTail() const;
  std::string clock_file() const { return root_ + "/clock-offset"; }

  StandinOptions options_;
  std::string root_;
  std::string password_;
  bool own_root_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  int clock_ahead_ = 0;
};

}  // namespace standin::testing
