/*
 * Maps the agent's options to values under the instance's options key, and its instance key to
 * store paths and a log folder. LoadFromRegistry fills defaults and then overrides each setting
 * whose value is present, so an absent value keeps its default. SaveToRegistry writes every
 * setting and protects the two secrets on the way out. The secrets are read in either protected or
 * plain form. The stored login is decoded from its protected form or from its older hex form XORed
 * with a one-byte mask.
 */
#include "agent/host/AgentOptions.h"

#include <charconv>
#include <cstdint>

#include "agent/AgentError.h"
#include "agent/Messages.h"
#include "jobs/util/SystemHelpers.h"
#include "platform/DataProtection.h"
#include "platform/Paths.h"

namespace agent {

namespace {

constexpr const char* kDefaultInstanceKey = "(local)";
constexpr const char* kProtectedPrefix = "AKP1:";  // the protected form of platform::Protect
// The one-byte mask of the scrambled Login form that earlier installations wrote; only read.
constexpr std::uint8_t kLegacyLoginMask = 0x5A;

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool IsProtected(const std::string& Text) { return Text.rfind(kProtectedPrefix, 0) == 0; }

// Opening with true creates the key when missing. A store error is rethrown with its message, and
// a key that still cannot be had throws with its path.
platform::RegistryKey OpenOptionsKey(const jobs::TOption& Options, const platform::KeyStore& Root) {
  try {
    if (auto key = Root.OpenKey(OptionsKeyPath(Options.FInstanceKey), true)) return *key;
  } catch (const platform::KeyStoreError& error) {
    throw EAgentError(msg::kOptionsKeyNotOpened + std::string(error.what()));
  }
  throw EAgentError(msg::kOptionsKeyNotOpened + OptionsKeyPath(Options.FInstanceKey));
}

void ReadString(const platform::RegistryKey& Key, const char* Name, std::string& Value) {
  // An absent value leaves Value untouched, which is how defaults survive a load.
  if (Key.HasValue(Name)) Value = Key.ReadString(Name);
}

void ReadInteger(const platform::RegistryKey& Key, const char* Name, int& Value) {
  if (Key.HasValue(Name)) Value = Key.ReadInteger(Name);
}

// A secret as stored (protected, or in the clear from an older version); empty when absent.
void ReadSecret(const platform::RegistryKey& Key, const char* Name, std::string& Value) {
  std::string stored;
  ReadString(Key, Name, stored);
  // Text without the prefix, including empty text, is taken as a plain secret.
  Value = IsProtected(stored) ? platform::Unprotect(stored, platform::ProtectionScope::Machine) : stored;
}

}  // namespace

std::string InstanceKeyPath(const std::string& InstanceKey) { return std::string(kInstalledInstancesKey) + "\\" + InstanceKey; }

std::string OptionsKeyPath(const std::string& InstanceKey) { return InstanceKeyPath(InstanceKey) + "\\Options"; }

void SetInstance(jobs::TOption& Options, const std::string& Instance) {
  Options.FInstanceName = Instance;
  // The default instance keeps an empty name but gets "(local)" as its key.
  Options.FInstanceKey = Instance.empty() ? kDefaultInstanceKey : Instance;
}

std::string DefaultLogFolder(const std::string& InstanceKey) {
  // The instance key is followed by a forward slash, so the default instance's folder ends in
  // "(local)/".
  return jobs::EnsureTrailingBackslash(platform::MachineDataDir()) + InstanceKey + "/";
}

std::string LogFolderOf(const jobs::TOption& Options) {
  return Options.LogFolder.empty() ? DefaultLogFolder(Options.FInstanceKey) : jobs::AddTrailingBackslash(Options.LogFolder);
}

void LoadFromRegistry(jobs::TOption& Options, const platform::KeyStore& Root) {
  Options.SetDefaults();
  // FInstanceKey must already be set (see SetInstance), as the default log folder depends on it.
  Options.LogFolder = DefaultLogFolder(Options.FInstanceKey);
  const platform::RegistryKey key = OpenOptionsKey(Options, Root);
  ReadString(key, "BackupFolder", Options.BackupFolder);
  ReadString(key, "BackupFilename", Options.BackupFilename);
  ReadString(key, "LogFolder", Options.LogFolder);
  // A stored but empty LogFolder also falls back to the instance's default.
  if (Options.LogFolder.empty()) Options.LogFolder = DefaultLogFolder(Options.FInstanceKey);
  // The flag is read through an int that starts at the current value, so an absent value keeps the
  // default and any nonzero value means true.
  int backupDelete = Options.BackupDelete ? 1 : 0;
  ReadInteger(key, "BackupDelete", backupDelete);
  Options.BackupDelete = backupDelete != 0;
  ReadInteger(key, "BackupDeleteHours", Options.BackupDeleteHours);
  ReadInteger(key, "BackupDeleteOptions", Options.BackupDeleteOptions);
  ReadString(key, "SMTPServer", Options.SMTPServer);
  ReadInteger(key, "SMTPPort", Options.SMTPPort);
  ReadString(key, "SMTPAccount", Options.SMTPAccount);
  ReadSecret(key, "SMTPPassword", Options.SMTPPassword);
  ReadString(key, "SMTPSender", Options.SMTPSender);
  ReadString(key, "S3Endpoint", Options.S3Endpoint);
  ReadString(key, "S3Region", Options.S3Region);
  ReadString(key, "S3AccessKey", Options.S3AccessKey);
  ReadSecret(key, "S3SecretKey", Options.S3SecretKey);
  ReadString(key, "S3MemberPrefixes", Options.S3MemberPrefixes);
  // Not a stored value; it is taken from the platform on every load.
  Options.FAgentPublicKey = platform::AgentPublicKeyText();
}

void SaveToRegistry(const jobs::TOption& Options, const platform::KeyStore& Root) {
  const platform::RegistryKey key = OpenOptionsKey(Options, Root);
  // Values are written one at a time, so values written before a failing write are not undone
  // here.
  try {
    key.WriteString("BackupFolder", Options.BackupFolder);
    key.WriteString("BackupFilename", Options.BackupFilename);
    key.WriteString("LogFolder", Options.LogFolder);
    key.WriteInteger("BackupDelete", Options.BackupDelete ? 1 : 0);
    key.WriteInteger("BackupDeleteHours", Options.BackupDeleteHours);
    key.WriteInteger("BackupDeleteOptions", Options.BackupDeleteOptions);
    key.WriteString("SMTPServer", Options.SMTPServer);
    key.WriteInteger("SMTPPort", Options.SMTPPort);
    key.WriteString("SMTPAccount", Options.SMTPAccount);
    // Secrets are always written protected, so a plain secret read by ReadSecret takes the
    // protected form at the next save.
    key.WriteString("SMTPPassword", platform::Protect(Options.SMTPPassword, platform::ProtectionScope::Machine));
    key.WriteString("SMTPSender", Options.SMTPSender);
    key.WriteString("S3Endpoint", Options.S3Endpoint);
    key.WriteString("S3Region", Options.S3Region);
    key.WriteString("S3AccessKey", Options.S3AccessKey);
    key.WriteString("S3SecretKey", platform::Protect(Options.S3SecretKey, platform::ProtectionScope::Machine));
    key.WriteString("S3MemberPrefixes", Options.S3MemberPrefixes);
  } catch (const std::exception& error) {
    throw EAgentError(msg::kOptionsNotSaved + std::string(error.what()));
  }
}

std::string DecodeLoginValue(const std::string& Text) {
  if (IsProtected(Text)) return platform::Unprotect(Text, platform::ProtectionScope::Machine);
  std::string fields;
  // Each pair of hex digits becomes one byte XORed with the mask. The condition i + 1 < size skips
  // an odd last digit.
  for (size_t i = 0; i + 1 < Text.size(); i += 2) {
    std::uint8_t code = 0;
    const auto [end, ec] = std::from_chars(Text.data() + i, Text.data() + i + 2, code, 16);
    // The end check refuses a pair in which only the first digit parses.
    if (ec != std::errc() || end != Text.data() + i + 2) throw EAgentError(msg::kLoginUnreadable);
    fields += static_cast<char>(code ^ kLegacyLoginMask);
  }
  return fields;
}

}  // namespace agent
