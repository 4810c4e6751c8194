#pragma once
// The agent's start-up check of its SQL Server: connect with the stored login, ask whether
// it is a member of sysadmin, and read the server facts the agent's jobs name (product
// version, login name). A login outside sysadmin is recorded, not a failure: the state
// becomes ssNotSysAdmin with its text and the agent still starts.
//
// This is the login part of the server refresh, kept small here until the server model's own
// refresh is part of the build. Runs on the thread that starts the service, before any other
// thread uses the server.
#include "jobs/server/ServerInfo.h"

namespace agent {

// True when connected (as sysadmin or not). False on any failure: state ssError and
// FErrorText "E0:" + the failure's text.
bool RefreshLogin(jobs::TServerInfo& Server);

}  // namespace agent
