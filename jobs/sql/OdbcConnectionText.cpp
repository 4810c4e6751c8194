#include "jobs/sql/OdbcConnectionText.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <odbcinst.h>

#include "jobs/sql/ConnectionProperties.h"
#include "jobs/sql/SqlClientTexts.h"
#include "jobs/sql/SqlError.h"
#include "platform/Host.h"
#include "platform/Text.h"

namespace jobs {
namespace {

using platform::SameText;
using platform::StartsWithText;

bool IsThisMachine(std::string_view host) {
  if (host.empty() || host == "." || SameText(host, "(local)") || SameText(host, "localhost") ||
      host == "127.0.0.1")
    return true;
  const std::optional<std::string> computer = platform::ComputerName();
  return computer && SameText(host, *computer);
}

std::optional<int> ParsePort(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
  return port;
}

// An ODBC value in braces when it holds anything that could end or change its part.
std::string OdbcValue(std::string_view value) {
  const bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return std::string(value);
  std::string braced = "{";
  for (char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return braced + "}";
}

// The file name part of a registered driver's library path.
std::string_view FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> FindTdsOdbcDriver() {
  // The names, each ended by a NUL, the list by another; the count of bytes the call gives
  // is not kept by every version of unixODBC, so the list is read to its end.
  std::string names(16384, '\0');
  WORD used = 0;
  if (!::SQLGetInstalledDrivers(names.data(), static_cast<WORD>(names.size() - 2), &used)) return std::nullopt;
  for (size_t start = 0; start < names.size() && names[start] != '\0';) {
    const size_t end = std::min(names.find('\0', start), names.size());
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    char library[4096] = "";
    ::SQLGetPrivateProfileString(name.c_str(), "Driver", "", library, sizeof library, "ODBCINST.INI");
    // A library with a brace could not be written inside DRIVER={...}.
    if (FileNamePart(library) == kTdsOdbcLibrary && std::string_view(library).find_first_of("{}") == std::string_view::npos)
      return std::string(library);
  }
  return std::nullopt;
}

}  // namespace

std::string TdsOdbcDriverLibrary() {
  // The registration's reading is unguarded between threads (see the header): one lookup
  // at a time, and what it found is kept, so that later connections read nothing.
  static std::mutex lock;
  static std::optional<std::string> found;
  std::lock_guard<std::mutex> hold(lock);
  if (!found) found = FindTdsOdbcDriver();
  if (!found) throw SqlError(SqlError::Kind::Connect, std::string(sqltexts::kNoTdsDriver));
  return *found;
}

InstancePortLookup KeyStoreInstancePortLookup(const platform::KeyStore& store) {
  return [store](std::string_view instance) -> std::optional<int> {
    const std::string root = "SOFTWARE\\Microsoft\\Microsoft SQL Server\\";
    try {
      const std::optional<platform::RegistryKey> names = store.OpenKey(root + "Instance Names\\SQL", false);
      if (!names || !names->HasValue(std::string(instance))) return std::nullopt;
      const std::string registryName = names->ReadString(std::string(instance));
      const std::optional<platform::RegistryKey> tcp =
          store.OpenKey(root + registryName + "\\MSSQLServer\\SuperSocketNetLib\\Tcp\\IPAll", false);
      if (!tcp) return std::nullopt;
      for (const char* value : {"TcpPort", "TcpDynamicPorts"}) {
        if (!tcp->HasValue(value)) continue;
        const std::string ports = tcp->ReadString(value);
        // A list of ports is separated by commas; the first one is used.
        if (std::optional<int> port = ParsePort(std::string_view(ports).substr(0, ports.find(',')))) return port;
      }
    } catch (const platform::KeyStoreError&) {
      // An unreadable store knows no instance.
    }
    return std::nullopt;
  };
}

std::vector<std::string> LocalInstanceNames(const platform::KeyStore& store) {
  std::vector<std::string> names;
  try {
    const std::optional<platform::RegistryKey> key =
        store.OpenKey("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Instance Names\\SQL", false);
    if (!key) return names;
    for (const std::string& instance : key->ValueNames())
      names.push_back(SameText(instance, kDefaultInstanceName) ? "(local)" : "(local)\\" + instance);
  } catch (const platform::KeyStoreError&) {
    names.clear();  // an unreadable store knows no instance
  }
  return names;
}

InstancePortLookup DefaultInstancePortLookup() {
  return [](std::string_view instance) -> std::optional<int> {
    if (const char* port = std::getenv("ARKWELL_SQL_PORT")) return ParsePort(port);
    return KeyStoreInstancePortLookup(platform::KeyStore::Machine())(instance);
  };
}

ServerAddress ResolveServerAddress(std::string_view serverName, const InstancePortLookup& lookup) {
  std::string_view name = serverName;
  if (StartsWithText(name, "admin:")) name.remove_prefix(6);
  if (StartsWithText(name, "tcp:")) name.remove_prefix(4);

  std::optional<int> explicitPort;
  if (const size_t comma = name.find(','); comma != std::string_view::npos) {
    explicitPort = ParsePort(name.substr(comma + 1));
    if (!explicitPort)
      throw SqlError(SqlError::Kind::Connect, sqltexts::Fill(sqltexts::kBadServerPort, {{"server", serverName}}));
    name = name.substr(0, comma);
  }
  std::string_view instance;
  if (const size_t slash = name.find('\\'); slash != std::string_view::npos) {
    instance = name.substr(slash + 1);
    name = name.substr(0, slash);
  }

  ServerAddress address;
  const bool local = IsThisMachine(name);
  address.host = local ? "127.0.0.1" : std::string(name);
  if (explicitPort) {
    address.port = *explicitPort;
    return address;
  }
  if (!local) {
    if (instance.empty()) address.port = kDefaultSqlPort;
    else address.instance = std::string(instance);
    return address;
  }
  const std::string_view registeredName = instance.empty() ? kDefaultInstanceName : instance;
  if (std::optional<int> port = lookup ? lookup(registeredName) : std::nullopt) {
    address.port = *port;
  } else if (instance.empty()) {
    address.port = kDefaultSqlPort;
  } else {
    throw SqlError(SqlError::Kind::Connect,
                   sqltexts::Fill(sqltexts::kInstanceNotRegistered, {{"instance", instance}}));
  }
  return address;
}

std::string ToOdbcConnectionString(std::string_view connectionText, const InstancePortLookup& lookup,
                                   const std::string& driverSection, int tunnelPort) {
  std::string server, user, password, database, application;
  bool integrated = false;
  EncryptMode encrypt = EncryptMode::Mandatory;
  for (const auto& [key, value] : ParseConnectionString(connectionText)) {
    if (SameText(key, "Data Source") || SameText(key, "Server")) server = value;
    else if (SameText(key, "User ID")) user = value;
    else if (SameText(key, "Password")) password = value;
    else if (SameText(key, "Integrated Security")) integrated = SameText(value, "SSPI") || SameText(value, "True");
    else if (SameText(key, "Use Encryption for Data")) encrypt = ParseEncryptMode(value).value_or(EncryptMode::Mandatory);
    else if (SameText(key, "Initial Catalog")) database = value;
    else if (SameText(key, "Application Name")) application = value;
  }

  const ServerAddress address = ResolveServerAddress(server, lookup);
  std::string odbc = "DRIVER={" + TdsOdbcDriverLibrary() + "}";
  if (tunnelPort != 0) {
    odbc += ";SERVER=127.0.0.1;PORT=" + std::to_string(tunnelPort);
  } else if (!driverSection.empty()) {
    // Keys of the text would override the section's: no server, port or encryption here.
    odbc += ";SERVERNAME=" + OdbcValue(driverSection);
  } else if (address.port != 0) {
    odbc += ";SERVER=" + OdbcValue(address.host) + ";PORT=" + std::to_string(address.port);
  } else {
    odbc += ";SERVER=" + OdbcValue(address.host + "\\" + address.instance);
  }
  odbc += ";TDS_Version=7.4;ClientCharset=UTF-8";
  if (integrated) {
    odbc += ";Trusted_Connection=Yes";
  } else {
    odbc += ";UID=" + OdbcValue(user) + ";PWD=" + OdbcValue(password);
  }
  if (!database.empty()) odbc += ";DATABASE=" + OdbcValue(database);
  if (!application.empty()) odbc += ";APP=" + OdbcValue(application);
  // Behind the tunnel the driver must not encrypt; otherwise its "require" asks for the
  // whole session (and takes a login-only answer: SessionEncryption.h).
  if (tunnelPort != 0) odbc += ";Encryption=off";
  else if (driverSection.empty()) odbc += encrypt == EncryptMode::Optional ? ";Encryption=request" : ";Encryption=require";
  return odbc;
}

}  // namespace jobs
