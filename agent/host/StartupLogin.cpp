/*
 * Opens the stored connection, checks sysadmin membership and reads the product version and login
 * name into the server's properties, setting the server's state and error text by the outcome.
 */
#include "agent/host/StartupLogin.h"

#include <exception>

#include "agent/Messages.h"
#include "jobs/sql/SQLModule.h"

namespace agent {

namespace {

constexpr const char* kStepConnect = "E0:";

std::string FirstColumn(jobs::SqlQuery& Query, const char* Template) {
  jobs::RunSQLTemplate(Query, Template, true);
  return Query.Eof() ? std::string() : Query.Field(0).AsString();
}

// The message text must hold a %s: otherwise find returns npos and replace throws
// std::out_of_range.
std::string NotSysAdminText() {
  std::string text = msg::kNotSysAdmin;
  text.replace(text.find("%s"), 2, msg::kProductName);
  return text;
}

}  // namespace

bool RefreshLogin(jobs::TServerInfo& Server) {
  // Cleared first so a success carries no text of an earlier failure.
  Server.FErrorText.clear();
  try {
    Server.Connection().Open();
    jobs::SqlQuery& query = Server.Query();
    jobs::RunSQLTemplate(query, "IsAdminMember", true);
    // An empty result counts as not sysadmin; that case still returns true, but the version and
    // login name are left as they were.
    const bool sysAdmin = !query.Eof() && query.Field(0).AsInteger() != 0;
    if (!sysAdmin) {
      Server.FErrorText = NotSysAdminText();
      Server.SetState(jobs::ssNotSysAdmin);
      return true;
    }
    Server.FServerProperties.ProductVersion = FirstColumn(query, "ProductVersion");
    Server.FServerProperties.LoginName = FirstColumn(query, "GetLoginName");
    query.Close();
    Server.SetState(jobs::ssConnected);
    return true;
  } catch (const std::exception& error) {
    Server.FErrorText = kStepConnect + std::string(error.what());
    Server.SetState(jobs::ssError);
    return false;
  }
}

}  // namespace agent
