#include "standin/server/ServerMain.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "standin/server/InstanceRegistration.h"
#include "standin/server/Log.h"
#include "standin/server/ServerMessages.h"
#include "standin/server/Settings.h"
#include "standin/tds/Certificate.h"
#include "standin/tds/Server.h"
#include "standin/tds/Tls.h"

namespace standin::server {

namespace {

// Switches to `run_as` when running as root; otherwise `run_as` must be who we are.
bool SwitchAccount(const Settings& s, const std::string& log_path, std::string* error) {
  if (s.run_as.empty()) return true;
  passwd* pw = ::getpwnam(s.run_as.c_str());
  if (!pw) {
    *error = Fill(messages::kCannotRunAs, {s.run_as, "no such account"});
    return false;
  }
  if (::geteuid() != 0) {
    if (pw->pw_uid == ::geteuid()) return true;
    *error = Fill(messages::kCannotRunAs, {s.run_as, "only root can change the account"});
    return false;
  }
  // The data folder and the log must stay writable after the switch, as setup grants
  // the service account its folders.
  std::vector<std::string> owned = {s.data_dir, log_path};
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(s.data_dir, ec)) {
    owned.push_back(entry.path().string());
  }
  for (const std::string& path : owned) {
    if (::lchown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      *error = Fill(messages::kCannotRunAs, {s.run_as, path + ": " + std::strerror(errno)});
      return false;
    }
  }
  if (::initgroups(pw->pw_name, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) {
    *error = Fill(messages::kCannotRunAs, {s.run_as, std::strerror(errno)});
    return false;
  }
  return true;
}

// Written under a temporary name and renamed, so a reader never sees half a number.
bool WritePortFile(const std::string& path, int port, std::string* error) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary);
    out << port << "\n";
    if (!out) {
      *error = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string HostName(const Settings& s) {
  if (!s.machine_name.empty()) return s.machine_name;
  char name[256] = "";
  ::gethostname(name, sizeof name - 1);
  return name;
}

// The certificate and key as the settings name them; a new install has neither, and gets a
// self-signed pair made by the account that serves (so its key is that account's alone).
bool PrepareTls(const Settings& s, Log& log, std::shared_ptr<tds::TlsContext>* tls, std::string* error) {
  const std::string certificate = CertificateFile(s), key = KeyFile(s);
  try {
    if (!Exists(certificate) && !Exists(key)) {
      std::string host = HostName(s);
      tds::CertificateRequest request;
      request.names = tds::DefaultCertificateNames(host);
      tds::WriteSelfSignedCertificate(certificate, key, request);
      log.Write(Fill(messages::kCertificateMade, {host, certificate}));
    } else if (!Exists(certificate) || !Exists(key)) {
      *error = Fill(messages::kKeyWithoutCertificate, {certificate, key});
      return false;
    }
    *tls = tds::TlsContext::Load(certificate, key);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  log.Write(Fill(messages::kCertificateLoaded, {certificate, s.force_encryption ? "required" : "offered"}));
  return true;
}

int Fail(Log& log, const std::string& error) {
  std::string line = Fill(messages::kCannotStart, {error});
  log.Write(line);
  std::cerr << "arkwell-sqlserver: " << line << std::endl;
  return 1;
}

}  // namespace

int ServerMain(int argc, char** argv, const EngineFactory& make_engine) {
  Settings settings;
  std::string error;
  bool help = false;
  if (!ParseSettings(std::vector<std::string>(argv + 1, argv + argc), &settings, &error, &help)) {
    std::cerr << "arkwell-sqlserver: " << error << "\n" << Usage();
    return 2;
  }
  if (help) {
    std::cout << Usage();
    return 0;
  }
  if (std::string missing = CheckSettings(settings); !missing.empty()) {
    std::cerr << "arkwell-sqlserver: " << missing << "\n";
    return 2;
  }

  std::error_code ec;
  std::filesystem::create_directories(settings.data_dir, ec);
  Log log;
  std::string log_path = settings.log_file.empty() ? settings.data_dir + "/ERRORLOG" : settings.log_file;
  if (!log.Open(log_path, &error)) {
    std::cerr << "arkwell-sqlserver: " << error << "\n";
    return 1;
  }
  log.Write(Fill(messages::kStarting, {settings.instance_name, settings.data_dir}));

  // Every thread inherits the blocked mask; the main thread takes the signals with sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  InstanceFolders folders;
  try {
    folders = RegisterInstance(settings.instance_name, settings.data_dir, settings.product_version);
    log.Write(Fill(messages::kRegistered, {settings.instance_name, folders.id}));
  } catch (const std::exception& e) {
    // Started as its own account (as its unit starts it), the server may not write the
    // machine's key store: it serves all the same, and clients name or assume its port.
    if (::geteuid() == 0) return Fail(log, e.what());
    std::error_code made;
    std::filesystem::create_directories(settings.data_dir + "/Data", made);
    if (!made) std::filesystem::create_directories(settings.data_dir + "/Backup", made);
    if (made) return Fail(log, settings.data_dir + ": " + made.message());
    log.Write(Fill(messages::kNotRegistered, {settings.instance_name, e.what()}));
  }

  // A key that exists is read before the account switch, so that it may stay root's alone.
  std::shared_ptr<tds::TlsContext> tls;
  if (Exists(CertificateFile(settings)) && Exists(KeyFile(settings)) && !PrepareTls(settings, log, &tls, &error)) {
    return Fail(log, error);
  }
  // Before the engine, so that every file it creates belongs to the account.
  if (!SwitchAccount(settings, log_path, &error)) return Fail(log, error);
  if (!tls && !PrepareTls(settings, log, &tls, &error)) return Fail(log, error);

  sql::EngineSettings engine_settings;
  engine_settings.data_dir = settings.data_dir;
  engine_settings.instance_name = settings.instance_name;
  engine_settings.machine_name = settings.machine_name;
  engine_settings.sa_password = settings.sa_password;
  engine_settings.product_version = settings.product_version;
  engine_settings.clock_offset_file = settings.test_clock_file;
  if (!settings.test_clock_file.empty()) log.Write(Fill(messages::kTestClock, {settings.test_clock_file}));
  std::unique_ptr<sql::Engine> engine;
  try {
    engine = make_engine(engine_settings);
  } catch (const std::exception& e) {
    return Fail(log, e.what());
  }

  tds::ServerOptions options;
  options.address = settings.address;
  options.port = settings.port;
  options.security.tls = tls;
  options.security.force_encryption = settings.force_encryption;
  options.on_close = [&log](const std::string& peer, const std::string& reason) {
    log.Write(Fill(messages::kConnectionClosed, {peer, reason}));
  };
  tds::Server server(*engine, options);
  if (!server.Start(&error)) return Fail(log, error);
  // Clients find a local instance's port where setup records it. The account switch
  // happened already; an account that may not write the key store still serves, and
  // clients then name the port ("host,port").
  try {
    RecordTcpPort(folders.id, server.port());
  } catch (const std::exception& e) {
    log.Write(Fill(messages::kPortNotRecorded, {e.what()}));
  }
  if (!settings.port_file.empty() && !WritePortFile(settings.port_file, server.port(), &error)) {
    return Fail(log, error);
  }
  log.Write(Fill(messages::kListening, {settings.address, std::to_string(server.port())}));
  log.Write(messages::kReady);
  std::cout << "port " << server.port() << std::endl;

  int signal_number = 0;
  while (sigwait(&stop_signals, &signal_number) != 0) {
  }
  log.Write(messages::kStopping);
  server.Stop();
  engine.reset();
  return 0;
}

}  // namespace standin::server
