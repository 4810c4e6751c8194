/*
 * Reads the Help menu's home and support page addresses from the key store. A missing key, a value
 * that is not a string, or a store error leaves the defaults, and an error after one value was
 * read still returns both defaults.
 */
#include "console/core/WebPages.h"

namespace console {
namespace {

void ReadInto(const platform::RegistryKey& Key, const char* Name, std::string& Value) {
  // A value of any other type leaves Value unchanged, so the default set in TWebPages stays.
  if (Key.TypeOf(Name) == platform::ValueType::String) Value = Key.ReadString(Name);
}

}  // namespace

TWebPages ReadWebPages(const platform::KeyStore& Store) {
  TWebPages pages;
  try {
    if (const std::optional<platform::RegistryKey> key = Store.OpenKey(kWebPagesKey, false)) {
      ReadInto(*key, "HomePageURL", pages.HomePage);
      ReadInto(*key, "SupportURL", pages.SupportPage);
    }
  } catch (const platform::KeyStoreError&) {
    return {};  // an unreadable store keeps the defaults
  }
  return pages;
}

}  // namespace console
