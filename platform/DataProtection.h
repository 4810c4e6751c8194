#pragma once
// Data protection: secrets kept so that only this machine (or this user) reads them back,
// and passwords sealed so that only the agent reads them back.
//
// Protect/Unprotect: libsodium secret box with a random 32-byte key kept in a 0600 file,
// created on first use: MachineConfigDir()/protection.key for the machine scope (the agent),
// UserConfigDir()/protection.key for the user scope (the console). The protected form is
// text: "AKP1:" + base64(nonce | box). A key file root makes in a folder of another
// account (the agent's own /etc/arkwell) belongs to that account (Files.h), so that the
// agent running as its account reads what the setup protected.
//
// Sealed box: the agent owns a key pair in MachineConfigDir()/agent-seal.key (0600, created
// on first use). Its public key travels as text ("AKK1:" + base64); anyone holding it seals a
// value ("AKS1:" + base64) that only OpenSealed on the agent's machine opens.
//
// Thread-safe. A damaged, foreign or unknown value throws DataProtectionError with a clear
// text; no call ever returns garbage.
#include <stdexcept>
#include <string>

namespace platform {

class DataProtectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ProtectionScope { Machine, User };

std::string Protect(const std::string& plain, ProtectionScope scope);
std::string Unprotect(const std::string& protectedText, ProtectionScope scope);

// The agent's public key as text; creates the key pair when there is none yet.
std::string AgentPublicKeyText();
std::string SealForAgent(const std::string& publicKeyText, const std::string& plain);
// Opens with the agent's private key (creating a pair first, which then cannot open it).
std::string OpenSealed(const std::string& sealedText);

}  // namespace platform
