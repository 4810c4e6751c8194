#pragma once
// Where the console looks for updates and whose signature it trusts. Kept in the user's
// key store under kUpdateSettingsKey, values "UpdateInfoURL" and "PublicKey" (the Ed25519
// public key in 64 hex digits); a missing value takes its default. Any thread.
#include <string>

#include "platform/KeyStore.h"

namespace console::update {

inline constexpr const char* kUpdateSettingsKey = "Software\\Norvale Software\\Arkwell Manager\\Update";
inline constexpr const char* kDefaultUpdateInfoUrl = "https://www.norvalesoftware.com/download/arkwellmanager.inf";
inline constexpr const char* kDefaultPublicKey = "751149ed7bacfa9b989a28aba398e70a70e900ccb38cbc3ada83780a77312ed9";

struct UpdateSettings {
  std::string updateInfoUrl = kDefaultUpdateInfoUrl;
  std::string publicKey = kDefaultPublicKey;
};

// The settings in `store`; throws platform::KeyStoreError when a value has another type.
UpdateSettings ReadUpdateSettings(const platform::KeyStore& store);

}  // namespace console::update
