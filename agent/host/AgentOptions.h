#pragma once
// The agent's options and stored credentials in the machine key store, under its instance
// key "Software\Norvale Software\Arkwell Manager\InstalledInstances\<instance key>": the
// subkey "Options" holds one value per setting (FORMAT.md), the value "Login" the four
// connection fields. Passwords and the object store's secret key are kept protected with the machine's data protection; the
// older forms (a plain mail password, a scrambled Login) are still read, and a save always
// writes the protected form.
//
// Any thread; the key store serialises access. Errors: EAgentError when the key cannot be
// opened or written, platform::KeyStoreError for a value of the wrong type,
// platform::DataProtectionError for a protected value that cannot be opened.
#include <string>

#include "jobs/model/Option.h"
#include "platform/KeyStore.h"

namespace agent {

inline constexpr const char* kInstalledInstancesKey = "Software\\Norvale Software\\Arkwell Manager\\InstalledInstances";

// The instance's key and its options key in the store.
std::string InstanceKeyPath(const std::string& InstanceKey);
std::string OptionsKeyPath(const std::string& InstanceKey);

// FInstanceName := Instance; FInstanceKey := Instance, or "(local)" for the default instance.
void SetInstance(jobs::TOption& Options, const std::string& Instance);

// The instance's own folder for log.dat and Template.dat, ending in "/": one per instance
// under the machine's data folder, so two instances never share their history.
std::string DefaultLogFolder(const std::string& InstanceKey);
// The folder the options name, ending in "/"; the default folder when they name none.
std::string LogFolderOf(const jobs::TOption& Options);

// Defaults first (the log folder the instance's default), then every stored value; the
// options key is created when missing. FAgentPublicKey := this agent's public key.
void LoadFromRegistry(jobs::TOption& Options, const platform::KeyStore& Root = platform::KeyStore::Machine());
// Writes all fifteen values (the key created when missing). Returns only when all are stored.
void SaveToRegistry(const jobs::TOption& Options, const platform::KeyStore& Root = platform::KeyStore::Machine());

// The stored "Login" value as its four-field text (each field followed by character 255):
// the protected form, or the earlier scrambled form (two hex digits per character; an odd
// last digit is ignored). Throws EAgentError for text of neither form.
std::string DecodeLoginValue(const std::string& Text);

}  // namespace agent
