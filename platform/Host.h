#pragma once
// Facts about this machine and the user's locale. Thread-safe.
#include <optional>
#include <string>

namespace platform {

// The host name as the system reports it; nullopt when it cannot be read.
std::optional<std::string> ComputerName();

enum class LocaleItem { DecimalSeparator, ThousandSeparator, DateFormat, TimeFormat };

// One setting of the current C locale (set by the program's start-up from the environment):
// the separators as text, the formats in strftime notation. Empty when unknown.
std::string LocaleText(LocaleItem item);

}  // namespace platform
