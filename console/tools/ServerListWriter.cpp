// arkwell-server-list: writes the console's settings for a demo, as the console itself
// would have saved them.
//
//   arkwell-server-list SETTINGS_FOLDER GROUP SERVER LOGIN [FINGERPRINT]
//       writes SETTINGS_FOLDER/Server.xml with one group holding one server reached with an
//       SQL Server login, its password remembered (read from $ARKWELL_DEMO_SQL_PASSWORD,
//       never from the command line), the SHA-256 FINGERPRINT of its certificate trusted when
//       given, and LocalSetting.xml without the welcome window
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong arguments.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

#include "console/core/LocalSetting.h"
#include "console/core/Messages.h"
#include "console/core/ServerListFile.h"
#include "jobs/util/SystemHelpers.h"

int main(int argc, char** argv) {
  const char* password = std::getenv("ARKWELL_DEMO_SQL_PASSWORD");
  if ((argc != 5 && argc != 6) || !password) {
    std::cerr << "usage: ARKWELL_DEMO_SQL_PASSWORD=... arkwell-server-list SETTINGS_FOLDER GROUP SERVER LOGIN [FINGERPRINT]\n";
    return 2;
  }
  const std::string folder = argv[1];
  try {
    jobs::TConnectionProperties login;
    login.ServerName = argv[3];
    login.AuthenticationMode = 1;
    login.LoginName = argv[4];
    login.Password = password;
    login.RememberPassword = true;
    login.NetworkPacketSize = 4096;
    login.ConnectionTimeOut = 15;
    if (argc == 6) login.CertificateFingerprint = argv[5];
    jobs::TServerInfo server;
    server.FID = jobs::CreateGUIDString();
    server.SetConnectionProperties(login);
    console::TServerTree tree;
    console::TTreeNode* group = tree.Add(nullptr, argv[2], console::kImageGroup);
    tree.Add(group, login.ServerName, jobs::kPictureServer)->BindServer(server, {});
    console::SaveServerTreeToFile(tree, folder + "/" + std::string(console::msg::kServerListFileName));
    tree.Clear();
    console::WriteGettingStartedFlag(folder + "/" + std::string(console::msg::kLocalSettingFileName), false);
  } catch (const std::exception& e) {
    std::cerr << "arkwell-server-list: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
