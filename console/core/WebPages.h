#pragma once
// The vendor's web pages that the Help menu opens: settings in the user's key store under
// kWebPagesKey, values "HomePageURL" and "SupportURL"; a missing or unreadable value takes
// its default. Any thread.
#include <string>

#include "platform/KeyStore.h"

namespace console {

inline constexpr const char* kWebPagesKey = "Software\\Norvale Software\\Arkwell Manager";
inline constexpr const char* kDefaultHomePage = "https://www.norvalesoftware.com";
inline constexpr const char* kDefaultSupportPage = "https://www.norvalesoftware.com/support";

struct TWebPages {
  std::string HomePage = kDefaultHomePage;
  std::string SupportPage = kDefaultSupportPage;
};

TWebPages ReadWebPages(const platform::KeyStore& Store);

}  // namespace console
