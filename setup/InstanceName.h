#pragma once
// The instance name that the /INENAME switch gives, checked against the server's own rules
// for instance names before it names a folder, a key or a service: 1 to 16 characters; a
// letter, "_", "&" or "#" first, then letters, decimal digits, "$", "#" or "_" (letters
// and digits of any script, the name in UTF-8); neither "DEFAULT" nor another reserved
// word of the server's language, without regard to case. "MSSQLSERVER", the default
// instance's own name, stands for the default instance, as it does for the server's setup.
// Pure functions; any thread.
#include <optional>
#include <string>

namespace setup {

// "" for the default instance (an empty value or MSSQLSERVER in any case), else `Value`
// itself; nullopt when it is no valid instance name.
std::optional<std::string> InstanceFromSwitch(const std::string& Value);

}  // namespace setup
