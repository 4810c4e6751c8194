#pragma once
// The protected form of the passwords inside job documents (TBackupInfo::Password and
// each restore file's FPassword): the password sealed to the public key of the agent
// that runs the job, so only that agent turns it back into the password.
//
// The console gets the agent's public key text with the options: the agent puts it
// beside Data in its GetOptions reply (TOption::FAgentPublicKey). An empty password stays
// empty (no password). Thread-safe. Errors: platform::DataProtectionError.
#include <string>

namespace jobs {

// Console: the protected form of a password the user typed.
std::string ProtectJobPassword(const std::string& AgentPublicKeyText, const std::string& Password);

// Agent: the password of a protected form, opened with the agent's own key pair.
std::string UnprotectJobPassword(const std::string& Protected);

// Agent: its public key text, for its GetOptions reply.
std::string AgentPublicKey();

}  // namespace jobs
