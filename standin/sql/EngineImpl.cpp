// CreateEngine: the server object that hands out sessions.
#include <unistd.h>

#include <atomic>
#include <cctype>

#include "standin/sql/EngineClock.h"
#include "standin/sql/store/Catalog.h"
#include "standin/sql/Messages.h"
#include "standin/sql/msdb/ServerAgent.h"
#include "standin/sql/ServerExtensions.h"
#include "standin/sql/session/SessionImpl.h"

namespace standin::sql {
namespace {

class EngineImpl : public Engine {
 public:
  explicit EngineImpl(const EngineSettings& settings) : catalog_(settings), extensions_(settings) {
    agent_ = std::make_unique<ServerAgent>(
        settings, catalog_.MsdbFile(), server_name(),
        [this](const std::string& login, const std::string& database, std::string* error) {
          return OpenJobSession(login, database, error);
        });
    extensions_.agent = agent_.get();
  }

  std::unique_ptr<Session> Login(const LoginRequest& request, ServerMessage* error) override {
    auto login = catalog_.CheckLogin(request.user, request.password);
    if (!login) {
      *error = ServerMessage{18456, 1, 14, FormatMessage(kLoginFailed, {request.user}), "", 1};
      return nullptr;
    }
    std::string database = request.database.empty() ? login->default_database : request.database;
    auto db = catalog_.FindDatabase(database);
    if (!db || (db->status & kDbOffline)) {
      *error = ServerMessage{4060, 1, 11, FormatMessage(kCannotOpenDatabase, {database}), "", 1};
      return nullptr;
    }
    try {
      auto session = std::make_unique<SessionImpl>(catalog_, next_spid_++, *login, *db, request);
      session->set_extensions(&extensions_);
      return session;
    } catch (const SqlError& e) {  // single user in use, or restoring
      *error = ServerMessage{e.number, 1, e.severity, e.text, "", 1};
      return nullptr;
    }
  }

  std::string server_name() const override {
    const EngineSettings& s = catalog_.settings();
    std::string machine = s.machine_name;
    if (machine.empty()) {
      char host[256] = {0};
      gethostname(host, sizeof host - 1);
      machine = host;
      for (char& c : machine) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s.instance_name == "MSSQLSERVER" ? machine : machine + "\\" + s.instance_name;
  }

  std::string product_version() const override { return catalog_.settings().product_version; }

 private:
  // A session for a job step: the agent is part of the server, so the owner's login is
  // taken without a password, as SQL Server Agent's own connection impersonates it.
  std::unique_ptr<Session> OpenJobSession(const std::string& login_name, const std::string& database,
                                          std::string* error) {
    auto login = catalog_.FindLogin(login_name);
    if (!login) {
      *error = FormatMessage(kLoginFailed, {login_name});
      return nullptr;
    }
    auto db = catalog_.FindDatabase(database);
    if (!db || (db->status & kDbOffline)) {
      *error = FormatMessage(kCannotOpenDatabase, {database});
      return nullptr;
    }
    try {
      LoginRequest request{login->name, "", db->name, "SQLAgent - TSQL JobStep", server_name()};
      request.odbc = true;  // the agent's job steps connect as an ODBC client does
      auto session = std::make_unique<SessionImpl>(catalog_, next_spid_++, *login, *db, request);
      session->set_extensions(&extensions_);
      return session;
    } catch (const SqlError& e) {
      *error = e.text;
      return nullptr;
    }
  }

  Catalog catalog_;
  ServerExtensions extensions_;
  std::atomic<int> next_spid_{51};  // user sessions start at 51, as in SQL Server
  std::unique_ptr<ServerAgent> agent_;  // last: stops, and its job sessions end, before the rest goes
};

}  // namespace

std::unique_ptr<Engine> CreateEngine(const EngineSettings& settings) {
  if (settings.sa_password.empty()) throw std::runtime_error("the sa password setting is empty");
  if (!settings.clock_offset_file.empty()) SetEngineClock(std::make_shared<FileOffsetClock>(settings.clock_offset_file));
  return std::make_unique<EngineImpl>(settings);
}

}  // namespace standin::sql
