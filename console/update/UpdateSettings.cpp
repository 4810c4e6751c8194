/*
 * Reads the update information URL and the public key from the update settings key. A missing key
 * or value leaves that field at its default.
 */
#include "console/update/UpdateSettings.h"

namespace console::update {

UpdateSettings ReadUpdateSettings(const platform::KeyStore& store) {
  UpdateSettings settings;
  const auto key = store.OpenKey(kUpdateSettingsKey, false);
  if (!key) return settings;
  if (key->HasValue("UpdateInfoURL")) settings.updateInfoUrl = key->ReadString("UpdateInfoURL");
  if (key->HasValue("PublicKey")) settings.publicKey = key->ReadString("PublicKey");
  return settings;
}

}  // namespace console::update
