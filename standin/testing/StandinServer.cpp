#include "standin/testing/StandinServer.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "jobs/sql/OdbcConnectionText.h"
#include "standin/testing/OdbcSession.h"

namespace standin::testing {

namespace {

std::string RandomPassword() {
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device device;
  std::string p = "Ak#";
  for (int i = 0; i < 16; ++i) p += kAlphabet[device() % (sizeof kAlphabet - 1)];
  return p;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Quoted for sh: single quotes, with embedded ones closed and escaped.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

StandinServer::StandinServer(StandinOptions options) : options_(std::move(options)) {
  if (options_.executable.empty()) options_.executable = ARKWELL_STANDIN_EXECUTABLE;
}

StandinServer::~StandinServer() { Stop(); }

void StandinServer::Start() {
  if (running()) return;
  if (options_.executable.empty()) throw std::runtime_error("this build has no arkwell-sqlserver to start");
  if (!root_.empty() && std::filesystem::exists(root_)) {
    // a killed server's folders: the same server again
  } else if (options_.root.empty()) {
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/arkwell-standin-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder under " + base);
    root_ = pattern;
    own_root_ = true;
  } else {
    root_ = options_.root;
  }
  for (const std::string& dir : {data_dir(), runtime_dir(), registry_dir()}) std::filesystem::create_directories(dir);
  if (password_.empty()) password_ = options_.sa_password.empty() ? RandomPassword() : options_.sa_password;

  std::string config = root_ + "/standin.conf";
  {
    std::ofstream out(config);
    out << "instance_name = " << options_.instance_name << "\n"
        << "data_dir = " << data_dir() << "\n"
        << "port = 0\n"
        << "port_file = " << root_ << "/port\n"
        << "sa_password = " << password_ << "\n";
    if (!options_.run_as.empty()) out << "run_as = " << options_.run_as << "\n";
    if (!options_.product_version.empty()) out << "product_version = " << options_.product_version << "\n";
    if (!options_.certificate_file.empty()) out << "certificate_file = " << options_.certificate_file << "\n";
    if (!options_.key_file.empty()) out << "key_file = " << options_.key_file << "\n";
    out << "force_encryption = " << (options_.force_encryption ? "yes" : "no") << "\n";
    if (options_.settable_clock) out << "test_clock_file = " << clock_file() << "\n";
  }
  ::chmod(config.c_str(), 0600);  // it holds the password
  if (!options_.run_as.empty()) GiveTo(options_.run_as);
  std::ofstream(root_ + "/freetds.conf") << "[global]\n\ttds version = 7.4\n\tclient charset = UTF-8\n"
                                          << "\tencryption = require\n";
  std::filesystem::remove(root_ + "/port");

  std::vector<std::string> args = {options_.executable, "--config", config};
  args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
  std::map<std::string, std::string> env = environment();
  std::string out_file = root_ + "/stdout.txt";
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    FILE* out = std::freopen(out_file.c_str(), "w", stdout);
    (void)out;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.start_timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("arkwell-sqlserver exited at start (status " + std::to_string(status) + "): " +
                               LogTail());
    }
    std::string port = ReadFile(root_ + "/port");
    if (!port.empty()) {
      port_ = std::atoi(port.c_str());
      if (AcceptsLogin()) {
        WriteTsqlSection();
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  throw std::runtime_error("arkwell-sqlserver did not accept a login in time: " + LogTail());
}

int StandinServer::Stop() {
  int result = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    } else if (WIFEXITED(status)) {
      result = WEXITSTATUS(status);
    }
    pid_ = -1;
  }
  if (own_root_ && !root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    own_root_ = false;
  }
  return result;
}

void StandinServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void StandinServer::AdvanceClock(int seconds) {
  if (!options_.settable_clock) throw std::logic_error("the stand-in was started without a settable clock");
  // Renamed into place, so that the server never reads half a number.
  const std::string written = clock_file() + ".new";
  std::ofstream out(written);
  out << (clock_ahead_ + seconds) << "\n";
  out.close();
  if (!out) throw std::runtime_error("cannot write " + written);
  std::filesystem::rename(written, clock_file());
  clock_ahead_ += seconds;
}

std::string StandinServer::odbc_connection_string(const std::string& database, const std::string& user,
                                                  const std::string& password) const {
  // Braces let a password hold ';'; a '}' inside is doubled.
  std::string secret = password.empty() ? password_ : password;
  std::string braced;
  for (char c : secret) braced += c == '}' ? std::string("}}") : std::string(1, c);
  // The driver as the product finds it: by its registration with unixODBC, on any architecture.
  std::string text = "DRIVER={" + jobs::TdsOdbcDriverLibrary() + "};SERVER=127.0.0.1;PORT=" + std::to_string(port_) +
                     ";UID=" + user + ";PWD={" + braced +
                     "};TDS_Version=7.4;ClientCharset=UTF-8;Encryption=require";
  if (!database.empty()) text += ";DATABASE=" + database;
  return text;
}

std::string StandinServer::certificate_file() const {
  return options_.certificate_file.empty() ? data_dir() + "/certificate.pem" : options_.certificate_file;
}

// tsql takes no certificate but this server's: the [global] section serves the others.
void StandinServer::WriteTsqlSection() const {
  std::ofstream(root_ + "/freetds.conf", std::ios::app) << "[" << kTsqlSection << "]\n\thost = 127.0.0.1\n\tport = "
                                                        << port_ << "\n\tca file = " << certificate_file()
                                                        << "\n\tcheck certificate hostname = no\n";
}

std::string StandinServer::tsql_command() const {
  return "env FREETDSCONF=" + ShellQuote(root_ + "/freetds.conf") + " tsql -S " + kTsqlSection + " -U sa -P " +
         ShellQuote(password_);
}

std::map<std::string, std::string> StandinServer::environment() const {
  return {{"ARKWELL_RUNTIME_DIR", runtime_dir()},
          {"ARKWELL_REGISTRY_DIR", registry_dir()},
          {"FREETDSCONF", root_ + "/freetds.conf"}};
}

// The server's folders (and the password file, read before the switch) go to the account.
void StandinServer::GiveTo(const std::string& account) const {
  passwd* pw = ::getpwnam(account.c_str());
  if (!pw) throw std::runtime_error("no such account: " + account);
  std::vector<std::string> paths = {root_};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) paths.push_back(entry.path());
  for (const std::string& path : paths) {
    if (::lchown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("cannot give " + path + " to " + account);
  }
}

bool StandinServer::AcceptsLogin() const { return OdbcSession(odbc_connection_string()).connected(); }

std::string StandinServer::LogTail() const {
  std::string log = ReadFile(log_file());
  if (log.size() > 2000) log = log.substr(log.size() - 2000);
  return log.empty() ? "(no log)" : log;
}

}  // namespace standin::testing
