#pragma once
// What the install wizard works out before the server components are installed on a
// server: the setup's switches, the agent's account on the server's machine and a check of
// the SQL login the agent will use.
//
// The agent runs under a Unix account of the server's machine: the built-in choices are
// root ("Local System") and two unprivileged system users; any other account is checked
// there, through the server, never on the console's machine. Passwords never appear in a
// switch or a command line: the install task hands them to the setup in a file of its own.
//
// BuildSetupSwitches and BuiltInServiceAccount are pure. The checks block on the server:
// call them where a short wait is acceptable (they use the record's time-outs).
#include <string>
#include <vector>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/tasks/ServerInstall.h"

namespace console {

// The built-in accounts, in the order the wizard offers them.
enum TBuiltInAccount { baLocalSystem = 0, baLocalService = 1, baNetworkService = 2 };
// The Unix account that stands for the built-in choice.
std::string BuiltInServiceAccount(TBuiltInAccount Account);

// " /INENAME" with the instance, " /SVCUSER" with the account, " /SQLUSER" with the login
// (empty: Windows authentication). The instance is the one the server names itself
// (TServerProperties::InstanceName, "" for the default one): a name typed as "host,port"
// or as an alias says nothing about it. The install task quotes each for the shell.
std::vector<jobs::TSetupSwitch> BuildSetupSwitches(const std::string& InstanceName, const std::string& ServiceAccount,
                                                   const std::string& SQLLogin);

// The setup program the install task copies to a server, for the console program
// ConsoleProgram: beside it, in the installed tree it lies in, then in the build tree's
// setup/. When none holds it, the place where the console's own tree keeps it, so that the
// failed copy names where it looked.
std::string SetupProgramFile(const std::string& ConsoleProgram);

// The account name of a typed "DOMAIN\name" or "name": the part after the last "\".
std::string UnixAccountName(const std::string& Typed);
// Whether Account exists on the machine of the server behind Server (Version: its product
// version). Empty when it does; otherwise why not (the server's words).
std::string ServerAccountProblem(const jobs::TConnectionProperties& Server, const std::string& Version,
                                 const std::string& Account);
// Connects as Login with Password to the server of Record and asks whether the login is a
// sysadmin. Empty when it is; otherwise the text to show.
std::string SQLLoginProblem(const jobs::TConnectionProperties& Record, const std::string& Login,
                            const std::string& Password);

}  // namespace console
