#pragma once
// What arkwellserver_setup does on the machine of one SQL Server instance, run silently by
// the console through xp_cmdshell: it takes the agent, libxp_arkwell.so and libtapster.so
// out of its own file into the instance's program folder, writes the instance key (the
// folder, the protected start-up login and the certificate the server shows, the only one
// the agent will trust), registers and starts the instance's agent,
// and registers master..backupcommand through a login that trusts that certificate alone, so
// that a server answering in the instance's place after the recording never gets the
// login. The two passwords come in a file that it removes
// as soon as it has read it. Exit code 0 on success.
//
// The program folder is MachineProgramDir()/components/<instance> (MSSQLSERVER for the
// default instance), made with mode 0755. As root runs what is there, nothing is written
// to it unless it and every folder above it are root's alone (platform/TrustedPath.h), and
// nothing from it is run unless each written file is too; nor is anything installed from a
// setup file that another account could change. The failure names the entry at fault.
//
// Nothing is written before the instance name (setup/InstanceName.h) and every packed
// file's digest are checked. A run that fails after it began to write puts back what it
// changed: the program files as they were (new ones removed), the folders it made, the
// instance key's values (or the keys it made) and the service registration it added, and
// starts again an agent it stopped. The procedure registration in the server is not
// undone.
#include <string>
#include <vector>

namespace setup {

struct TSetupOptions {
  std::string Instance;  // "" = the default instance
  std::string ServiceAccount;
  std::string SqlLogin;  // "" = Windows authentication
  std::string PasswordFile;
};

// Reads the switches (each "/NAME" followed directly by its value). Throws
// std::invalid_argument for an unknown switch or a missing password file.
TSetupOptions ParseSwitches(const std::vector<std::string>& Arguments);

// Installs from the payload of SetupFile. Throws std::invalid_argument for an invalid
// instance name, std::runtime_error with the reason for a failed installation.
void InstallServerComponents(const TSetupOptions& Options, const std::string& SetupFile);

}  // namespace setup
