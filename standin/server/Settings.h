#pragma once
// The stand-in process's settings: a file of `key = value` lines, then the command line
// over it. The sa password is a setting of the file (or $ARKWELL_SA_PASSWORD), never a
// command-line argument, so that it does not show in the process list.
#include <string>
#include <vector>

namespace standin::server {

struct Settings {
  std::string instance_name = "MSSQLSERVER";
  int port = 1433;              // 0: a free port, written to port_file and stdout
  std::string address = "127.0.0.1";
  std::string data_dir;         // required
  std::string log_file;         // empty: <data_dir>/ERRORLOG
  std::string port_file;        // empty: none
  std::string run_as;           // account to switch to after binding; empty: stay
  std::string sa_password;      // required
  std::string machine_name;     // empty: the host name
  std::string product_version = "9.00.1399.06";
  // TLS: a PEM certificate chain and its PEM key. Empty: certificate.pem and
  // certificate.key in data_dir. When neither file exists the server makes a self-signed
  // pair for its host name at start (the key readable by the server's account only).
  std::string certificate_file;
  std::string key_file;
  bool force_encryption = true;  // refuse clients that do not encrypt the whole session
  // Tests only, so left out of the usage: a file of whole seconds the engine's clock runs
  // ahead of the machine's, which a test rewrites to step the clock. Empty: the machine's.
  std::string test_clock_file;
};

// The certificate and key files the settings name, with the defaults filled in.
std::string CertificateFile(const Settings& settings);
std::string KeyFile(const Settings& settings);

// Parses argv (argv[0] excluded). Returns false with `error` set on an unknown option,
// a missing value, an unreadable file or a bad number; `help` is set for --help.
bool ParseSettings(const std::vector<std::string>& args, Settings* settings, std::string* error, bool* help);
// Reads one settings file into `settings`.
bool ReadSettingsFile(const std::string& path, Settings* settings, std::string* error);
// Missing required settings, as one readable line; empty when all is there.
std::string CheckSettings(const Settings& settings);

const char* Usage();

}  // namespace standin::server
