// arkwell-demo-helper: the console's part of the end-to-end demo, for a shell script.
//
//   arkwell-demo-helper register-agent INSTANCE SERVICE_PROGRAM
//       writes the agent's instance key; the SQL login is sa, its password is read from
//       $ARKWELL_DEMO_SQL_PASSWORD (never from the command line, which others can read)
//   arkwell-demo-helper backup-call DATABASE FOLDER FILE [MODE]
//       prints the T-SQL call of a full backup of DATABASE into FOLDER/FILE.akb, in the
//       file's compression MODE (0 stored to 12, default 1: the job's level MODE - 1)
//   arkwell-demo-helper restore-call AKB_FILE DATABASE [LOGICAL=PHYSICAL]...
//       prints the T-SQL call of a restore of AKB_FILE into DATABASE, moving its files
//   arkwell-demo-helper store-options-call OPTIONS_PAYLOAD ENDPOINT REGION ACCESS_KEY
//       prints the T-SQL SetOptions call that points the agent at an object store, as the
//       console's Options dialog does: the agent's options from its GetOptions reply with
//       the store's fields set, the secret key (read from $ARKWELL_DEMO_S3_SECRET_KEY)
//       sealed to the agent's key that the reply carries
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 wrong arguments.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "jobs/model/JobPassword.h"
#include "jobs/model/Option.h"
#include "tests/e2e/AgentInstallation.h"
#include "tests/e2e/JobDocuments.h"

namespace {

constexpr const char* kPasswordVariable = "ARKWELL_DEMO_SQL_PASSWORD";
constexpr const char* kSecretKeyVariable = "ARKWELL_DEMO_S3_SECRET_KEY";

int Usage() {
  std::cerr << "usage: arkwell-demo-helper register-agent INSTANCE SERVICE_PROGRAM\n"
               "       arkwell-demo-helper backup-call DATABASE FOLDER FILE [MODE]\n"
               "       arkwell-demo-helper restore-call AKB_FILE DATABASE [LOGICAL=PHYSICAL]...\n"
               "       arkwell-demo-helper store-options-call OPTIONS_PAYLOAD ENDPOINT REGION ACCESS_KEY\n";
  return 2;
}

int RegisterAgent(const std::vector<std::string>& Args) {
  const char* password = std::getenv(kPasswordVariable);
  if (Args.size() != 2 || !password) return Usage();
  e2e::TAgentLogin login;
  login.SqlPassword = password;
  e2e::RegisterAgentInstance(Args[0], Args[1], login);
  return 0;
}

int RestoreCall(const std::vector<std::string>& Args) {
  if (Args.size() < 2) return Usage();
  std::vector<e2e::TFileMove> moves;
  for (size_t i = 2; i < Args.size(); ++i) {
    const size_t equals = Args[i].find('=');
    if (equals == std::string::npos) return Usage();
    moves.push_back({Args[i].substr(0, equals), Args[i].substr(equals + 1)});
  }
  std::cout << e2e::BackupCommandCall(e2e::JobCommand("restore", e2e::RestorePayload(Args[0], Args[1], moves))) << "\n";
  return 0;
}

int StoreOptionsCall(const std::vector<std::string>& Args) {
  const char* secret = std::getenv(kSecretKeyVariable);
  if (Args.size() != 4 || !secret) return Usage();
  jobs::TOption options;
  options.LoadFromPayload(Args[0]);
  options.S3Endpoint = Args[1];
  options.S3Region = Args[2];
  options.S3AccessKey = Args[3];
  options.S3SecretKey = jobs::ProtectJobPassword(options.FAgentPublicKey, secret);
  std::cout << e2e::BackupCommandCall(e2e::JobCommand("SetOptions", options.SaveToPayload())) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string action = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (action == "register-agent") return RegisterAgent(args);
    if (action == "backup-call") {
      if (args.size() != 3 && args.size() != 4) return Usage();
      const int mode = args.size() == 4 ? std::atoi(args[3].c_str()) : 1;
      if (mode < 0 || mode > 12 || (args.size() == 4 && args[3] != std::to_string(mode))) return Usage();
      std::cout << e2e::BackupCommandCall(
                       e2e::JobCommand("backup", e2e::FullBackupPayload(args[0], args[1], args[2], {}, mode - 1)))
                << "\n";
      return 0;
    }
    if (action == "restore-call") return RestoreCall(args);
    if (action == "store-options-call") return StoreOptionsCall(args);
    return Usage();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
